"""How the checkers over converted documents report: one line a fault, a
summary, and exit status 1 when anything was found; run() calls
check(folder, name, faults) for each NAME on the command line (DIR NAME...)."""
import sys


def report(faults, summary):
    """Prints the faults and the summary line; answers the exit status."""
    for f in faults:
        print(f)
    print(summary)
    return 1 if faults else 0


def run(check, all_well):
    folder, names = sys.argv[1], sys.argv[2:]
    faults = []
    for name in names:
        try:
            check(folder, name, faults)
        except Exception as e:  # a part that does not parse, a file a reader cannot read
            faults.append("%s: %s: %s" % (name, type(e).__name__, e))
    return report(faults, "checked %d documents: %s" % (len(names), "%d faults" % len(faults) if faults else all_well))
