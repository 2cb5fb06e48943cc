"""What the server's checks (tests/server/) and its benchmarks (bench/)
read of a running wmfilter-server from the outside."""
import os


def spool_bytes(pid, folder):
    """Bytes on disk of the files process `pid` holds open in `folder`,
    unlinked ones included (which no listing of the folder shows)."""
    total = 0
    fd_dir = f"/proc/{pid}/fd"
    try:
        fds = os.listdir(fd_dir)
    except OSError:
        return 0
    for fd in fds:
        try:
            if os.readlink(os.path.join(fd_dir, fd)).startswith(folder.rstrip("/") + "/"):
                total += os.stat(os.path.join(fd_dir, fd)).st_blocks * 512
        except OSError:
            pass
    return total
