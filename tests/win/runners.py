"""Where the installer tests run their Windows programs: under wine64 on this machine (the
x86_64 build), or in the virtual machine with 32-bit Wine (the i686 product), where every run
costs seconds and so many installer runs go into one batch of the driver.

Both runners offer the same calls:
    run(command, cwd, locale, timeout)   -> (exit code, output) of one Windows program
    drive_batch(jobs, root, locale)      -> [(exit code, output)] in the order of jobs
    windows_path(root, relative)         -> the Windows name of a path below root, as the
                                            programs of a drive_batch see it
and say whether Windows' state (registry, temp folder) is kept from one run to the next and
can be looked at from here (keeps_state). A job is (folder below root, driver arguments); the
driver's own path is the runner's. The virtual machine also photographs its screen when a
program ends (VmRunner.photograph).
"""
import os
import re
import shutil
import subprocess
import tempfile


class RunnerFailure(Exception):
    """The runner could not run the program at all (no result to judge)."""


def capture(command, cwd, env, timeout):
    """(exit code, stdout, stderr) through files, not pipes: a lingering wineserver may hold
    a pipe open."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        result = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=err, timeout=timeout)
        out.seek(0)
        err.seek(0)
        return (result.returncode, out.read().decode("utf-8", "replace"),
                err.read().decode("utf-8", "replace"))


class WineRunner:
    """wine64 on this machine through scripts/wine-run, one run per program."""

    keeps_state = True

    def __init__(self, wine_run, driver):
        self.wine_run, self.driver = wine_run, driver

    def windows_path(self, root, relative):
        return "Z:" + os.path.abspath(os.path.join(root, relative)).replace("/", "\\")

    def run(self, command, cwd, locale=None, timeout=600):
        """The time limit is generous: the driver gives up on a window by itself and says
        so."""
        env = dict(os.environ, ZEM_WINE_TIMEOUT=str(timeout))
        if locale:
            env["ZEM_WINE_LOCALE"] = locale
        code, out, err = capture([self.wine_run] + command, cwd, env, timeout + 30)
        return code, out + err

    def drive_batch(self, jobs, root, locale=None):
        return [self.run([self.driver] + list(arguments), os.path.join(root, folder), locale)
                for folder, arguments in jobs]


EXIT_LINE = re.compile(r"^\[run-i686\] exit code: (\d+) ", re.M)
# Now and then the Wine of a restored machine has lost its desktop process (explorer), more
# often on a busy host: every window then fails, and programs end as if nothing had happened.
NO_WINDOW_DRIVER = "no driver could be loaded"
MACHINE_ATTEMPTS = 3


class VmRunner:
    """32-bit Wine in the virtual machine of run-i686. A run ships the whole folder it works in
    and copies it back afterwards, so that the host sees exactly what the program wrote and
    removed."""

    # Every run starts from the same saved machine, and nothing of it is kept.
    keeps_state = False
    # Where run-i686 puts the folder it ships.
    SHIPPED = "Z:\\job\\work"

    def __init__(self, vm_run, driver):
        self.vm_run, self.driver = vm_run, driver

    def windows_path(self, root, relative):
        return "\\".join([self.SHIPPED] + [p for p in os.path.normpath(relative).split(os.sep)
                                            if p != "."])

    def _vm(self, command, cwd, locale, timeout, gui, picture=None):
        """One run in the machine; run again when the machine's own Wine could not show
        windows, which says nothing about the program."""
        for attempt in range(1, MACHINE_ATTEMPTS + 1):
            code, output = self._vm_once(command, cwd, locale, timeout, gui, picture)
            if code is not None:
                return code, output
            print("  [the machine's Wine could not create windows (run %d of %d): %s]"
                  % (attempt, MACHINE_ATTEMPTS, output.strip().splitlines()[-1]))
        raise RunnerFailure("the i686 virtual machine could not show windows in %d runs:\n%s"
                            % (MACHINE_ATTEMPTS, output))

    def _vm_once(self, command, cwd, locale, timeout, gui, picture):
        """(exit code, output), or (None, output) when the machine's Wine had no window
        driver; the folder is replaced by what the run left only in the first case."""
        program = command[0]
        options = ["-t", str(timeout)]
        if gui:
            options.append("-g")
        if picture:
            options += ["-S", picture]
        for name in sorted(os.listdir(cwd)):
            options += ["-f", os.path.join(cwd, name)]
        env = dict(os.environ, VM_TIMEOUT=str(timeout + 120))
        # Wine's own diagnosis of a missing window driver stays visible.
        env.setdefault("WINEDEBUG", "-all,err+winediag")
        # As scripts/wine-run: no HTML engine, so that the text panel's browser never makes
        # Wine offer to download one (a dialog nobody answers); the panel shows plain text.
        env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
        env.pop("VM_LANG", None)
        if locale:
            env["VM_LANG"] = locale
        back = tempfile.mkdtemp(prefix="zem-vm-back-")
        try:
            code, out, err = capture([self.vm_run] + options + ["-C", back, program] +
                                     command[1:], cwd, env, timeout + 180)
            exit_line = EXIT_LINE.search(err)
            if not exit_line:
                raise RunnerFailure("the i686 virtual machine did not run %s (run-i686 exit "
                                    "code %d):\n%s" % (os.path.basename(program), code, err))
            err = "".join(line for line in err.splitlines(True)
                          if not line.startswith("[run-i686]"))
            if gui and NO_WINDOW_DRIVER in err:
                return None, out + err
            if os.path.dirname(os.path.abspath(program)) != os.path.abspath(cwd):
                os.remove(os.path.join(back, os.path.basename(program)))
            replace_contents(cwd, back)
        finally:
            shutil.rmtree(back, ignore_errors=True)
        return int(exit_line.group(1)), out + err

    def run(self, command, cwd, locale=None, timeout=180, gui=True):
        return self._vm(command, cwd, locale, timeout, gui)

    def drive_batch(self, jobs, root, locale=None):
        if not jobs:
            return []
        listing = os.path.join(root, "jobs.txt")
        with open(listing, "wb") as f:
            for folder, arguments in jobs:
                fields = [folder.replace("/", "\\")] + patient(arguments)
                f.write(("\t".join(fields) + "\r\n").encode("utf-8"))
        # A job ends within two of its waits even when every window is missing.
        timeout = 120 + 2 * STEP_WAIT_S * len(jobs)
        try:
            code, output = self._vm([self.driver, "--batch", "jobs.txt"], root, locale,
                                    timeout, True)
        finally:
            if os.path.exists(listing):
                os.remove(listing)
        if code != 0:
            raise RunnerFailure("the driver's batch ended with %d:\n%s" % (code, output))
        return split_batch(output, len(jobs))

    def photograph(self, job, root, picture, locale=None):
        folder, arguments = job
        assert folder == ".", "a photographed run works in the shipped folder itself"
        return self._vm([self.driver, "--leave-open"] + patient(arguments), root, locale,
                        120 + 2 * STEP_WAIT_S, True, picture)


# How long the driver waits for a window or for the program's end in the machine: the
# emulated processor of a busy host can take half a minute to show a dialog.
STEP_WAIT_S = 150


def patient(arguments):
    """Driver arguments with the machine's longer wait."""
    return ["--timeout-ms", str(STEP_WAIT_S * 1000)] + list(arguments)


def split_batch(output, count):
    """The driver's batch report cut into one (exit code, output) per job."""
    results = []
    for number in range(1, count + 1):
        frame = re.search(r"^job %d\r?\n(.*?)^job %d result (-?\d+)\r?$" % (number, number),
                          output, re.S | re.M)
        if not frame:
            raise RunnerFailure("no result of job %d in the batch report:\n%s"
                                % (number, output))
        results.append((int(frame.group(2)), frame.group(1)))
    return results


def replace_contents(folder, source):
    """Makes folder hold exactly what source holds (read-only files included)."""
    for name in os.listdir(folder):
        remove(os.path.join(folder, name))
    for name in os.listdir(source):
        shutil.move(os.path.join(source, name), os.path.join(folder, name))


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        for parent, dirs, names in os.walk(path):
            for n in dirs + names:
                os.chmod(os.path.join(parent, n), 0o755)
        shutil.rmtree(path)
    else:
        os.remove(path)


def add_arguments(parser):
    """The runner options every installer test script takes."""
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--wine-run", help="scripts/wine-run: wine64 on this machine")
    group.add_argument("--vm-run", help="run-i686: 32-bit Wine in the virtual machine")


def make(args):
    if args.vm_run:
        return VmRunner(os.path.abspath(args.vm_run), os.path.abspath(args.driver))
    return WineRunner(os.path.abspath(args.wine_run), os.path.abspath(args.driver))
