"""The LibreOffice extension's own modules (libreoffice/pythonpath/), run
as plain Python beside the real wmview, no soffice:

- wmfilter_signature turns down exactly the first two bytes that wmview
  identify turns down by signature;
- wmfilter_wmview's bounds: a run that writes more than its bound, or takes
  longer, is ended and refused, naming the bound; one within both gives
  wmview's output and messages;
- the bundled wmview that cannot be made executable in place runs from a
  copy in the run's private folder, which goes with the run; HOME is never
  looked at.

extension_modules_test.py WMVIEW"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "libreoffice", "pythonpath"))
import wmfilter_signature  # noqa: E402
import wmfilter_wmview  # noqa: E402

WMVIEW = None
SAMPLE = os.path.join(HERE, "..", "..", "samples", "letter.wm")


def identify_basis(path):
    """(verdict, basis) of wmview identify -f csv for one file."""
    done = subprocess.run([WMVIEW, "identify", "-f", "csv", path], stdout=subprocess.PIPE, timeout=60, check=False)
    fields = done.stdout.decode().splitlines()[-1].split(",")
    return fields[1], fields[4]


class Signature(unittest.TestCase):
    def test_the_first_two_bytes_decide_as_identify_does(self):
        # The edges of both rules, text in three encodings, files shorter
        # than the head; each followed by more than a first record holds,
        # so that only the head can settle it by signature.
        cases = [b"", b"\x00", b"\x00\x04", b"\x00\x05", b"\x00\xff", b"\x05\xff", b"\x06\x00",
                 b"\x01\x00", b"De", b"\xff\xfeD\x00", b"\x00D\x00e", b"\x1b\x00"]
        with tempfile.TemporaryDirectory() as work:
            for n, head in enumerate(cases):
                path = os.path.join(work, "case%d" % n)
                with open(path, "wb") as f:
                    f.write(head + (b"\x1b\x00\x02" + b"x" * 2000 if len(head) >= 2 else b""))
                verdict, basis = identify_basis(path)
                by_signature = verdict == "not_wordmarc" and basis == "signature"
                with self.subTest(head=head):
                    self.assertEqual(wmfilter_signature.may_be_wordmarc(head[:2]), not by_signature,
                                     (verdict, basis))

    def test_a_real_document_passes(self):
        with open(SAMPLE, "rb") as f:
            self.assertTrue(wmfilter_signature.may_be_wordmarc(f.read(wmfilter_signature.HEAD_SIZE)))


class Bounds(unittest.TestCase):
    def setUp(self):
        os.environ["WMFILTER_WMVIEW"] = WMVIEW

    def tearDown(self):
        os.environ.pop("WMFILTER_WMVIEW", None)

    def test_within_its_bounds_a_run_gives_the_output_and_the_messages(self):
        with wmfilter_wmview.work_folder() as work:
            done = wmfilter_wmview.run(work, ["--no-pager", "-f", "text"], os.path.abspath(SAMPLE), 60, 1 << 20)
            cut = os.path.join(work, "cut.wm")
            with open(SAMPLE, "rb") as f, open(cut, "wb") as out:
                out.write(f.read(500))
            warned = wmfilter_wmview.run(work, ["--no-pager", "-f", "text"], cut, 60, 1 << 20)
        want = subprocess.run([WMVIEW, "--no-pager", "-f", "text", SAMPLE], stdout=subprocess.PIPE, timeout=60).stdout
        self.assertEqual((done.status, done.output, done.written, done.messages), (0, want, len(want), []))
        self.assertEqual(len(warned.messages), 1)
        self.assertIn("cut short", warned.messages[0])

    def test_output_past_the_bound_ends_the_run(self):
        size = len(subprocess.run([WMVIEW, "--no-pager", "-f", "fodt", SAMPLE], stdout=subprocess.PIPE,
                                  timeout=60).stdout)
        for bound, refused in [(size, False), (size - 1, True), (100, True)]:
            with self.subTest(bound=bound), wmfilter_wmview.work_folder() as work:
                with open(os.path.join(work, "out.fodt"), "wb") as out:
                    try:
                        done = wmfilter_wmview.run(work, ["--no-pager", "-f", "fodt", "-o", "-"],
                                                   os.path.abspath(SAMPLE), 60, bound, output=out)
                        outcome = (done.status, done.written, done.output)
                    except wmfilter_wmview.Refused as e:
                        outcome = (e.bound, str(e))
                    self.assertLessEqual(out.tell(), bound)
                if refused:
                    self.assertEqual(outcome, ("size", "wmview wrote more than %d bytes" % bound))
                else:
                    self.assertEqual(outcome, (0, size, None))

    def test_a_run_past_its_time_is_ended(self):
        with wmfilter_wmview.work_folder() as work:
            # A wmview that never answers, and one that closes its output
            # and goes on.
            for body in ["exec sleep 60", "exec >&-; exec sleep 60"]:
                stuck = os.path.join(work, "stuck")
                with open(stuck, "w") as f:
                    f.write("#!/bin/sh\n%s\n" % body)
                os.chmod(stuck, 0o755)
                os.environ["WMFILTER_WMVIEW"] = stuck
                start = time.monotonic()
                with self.subTest(body=body), self.assertRaises(wmfilter_wmview.Refused) as caught:
                    wmfilter_wmview.run(work, [], "x", 0.5, 1 << 20)
                self.assertLess(time.monotonic() - start, 10)
                self.assertEqual((caught.exception.bound, str(caught.exception)),
                                 ("time", "wmview took longer than 0.5 s"))


class Bundle(unittest.TestCase):
    def test_a_bundle_not_executable_in_place_runs_from_the_run_folder_and_goes_with_it(self):
        os.environ.pop("WMFILTER_WMVIEW", None)
        home = os.environ.get("HOME")
        os.environ["HOME"] = "/nonexistent"
        in_place = wmfilter_wmview._executable_in_place
        wmfilter_wmview._executable_in_place = lambda paths: False
        try:
            with tempfile.TemporaryDirectory() as top:
                bundle = os.path.join(top, "bin")
                os.mkdir(bundle)
                build = os.path.dirname(WMVIEW)
                for name, built in [("wmview", WMVIEW), ("libwmfilter.so.1", os.path.join(build, "libwmfilter.so")),
                                    ("libwmview-odf.so", os.path.join(build, "libwmview-odf.so"))]:
                    if os.path.exists(built):
                        with open(built, "rb") as f, open(os.path.join(bundle, name), "wb") as out:
                            out.write(f.read())
                os.environ["TMPDIR"] = top
                tempfile.tempdir = None
                with wmfilter_wmview.work_folder() as work:
                    self.assertEqual(os.stat(work).st_mode & 0o777, 0o700)
                    path = wmfilter_wmview.wmview_in(work, bundle)
                    self.assertEqual(os.path.dirname(path), work)
                    done = subprocess.run([path, "identify", os.path.abspath(SAMPLE)], timeout=60,
                                          stdout=subprocess.DEVNULL)
                    self.assertEqual(done.returncode, 0)
                    self.assertFalse(os.access(os.path.join(bundle, "wmview"), os.X_OK))
                self.assertEqual(sorted(os.listdir(top)), ["bin"])
        finally:
            wmfilter_wmview._executable_in_place = in_place
            os.environ.pop("TMPDIR", None)
            tempfile.tempdir = None
            if home is not None:
                os.environ["HOME"] = home

    def test_no_wmview_anywhere_is_one_line(self):
        path = os.environ.get("PATH", "")
        os.environ["PATH"] = "/nonexistent"
        os.environ.pop("WMFILTER_WMVIEW", None)
        try:
            with tempfile.TemporaryDirectory() as empty, self.assertRaises(wmfilter_wmview.Refused) as caught:
                wmfilter_wmview.wmview_in(empty, os.path.join(empty, "bin"))
        finally:
            os.environ["PATH"] = path
        self.assertEqual(str(caught.exception), "wmview not found (bundled, WMFILTER_WMVIEW or PATH)")


if __name__ == "__main__":
    WMVIEW = os.path.abspath(sys.argv.pop(1))
    unittest.main()
