"""Ctrl-C in an interactive Octave session during a long sampler run.

    interrupt_session.py OCTAVE_CLI MEX_DIR TOOLBOX_DIR

For each case of LONG_RUNS: the run (minutes if it went to its end) is
started, SIGINT is sent a second later as a terminal's Ctrl-C would, and the
run must stop within a few sweeps with "<plug-in>: The call was interrupted",
the prompt must come back, and the next run must give the bits of a run that
was never interrupted. One octave-cli, stopped by its id at the end
whatever happens; every wait is bounded.
"""

import os
import queue
import signal
import subprocess
import sys
import threading
import time

OCTAVE, MEX_DIR, TOOLBOX = sys.argv[1:4]

SETUP = ("addpath('%s'); addpath('%s'); warning('off', 'tvp_var:blasThreads'); "
         "ds = tvp_read_csv(fullfile('%s', 'data', 'us_macro_quarterly.csv')); "
         "data = [ds.infl ds.unemp ds.tbilrate]; data = data(2:end, :); "
         "quiet = {'tau', 40, 'burnin', 0, 'seed', 3, 'every', 0}; "
         "short = tvp_var(data, 2, quiet{:}, 'sweeps', 20); disp('ready')") % (MEX_DIR, TOOLBOX, TOOLBOX)

# (name, the long run's extra options, the message it must stop with)
LONG_RUNS = [
    ("one chain", "", "tvpgibbs: The call was interrupted"),
    ("four chains", ", 'chains', 4", "tvpgibbs: The call was interrupted"),
]


def main():
    session = subprocess.Popen([OCTAVE, "--norc", "--quiet", "--no-history", "--no-window-system", "--interactive",
                                "--no-line-editing"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               env=dict(os.environ, TVP_THREADS="2", OPENBLAS_NUM_THREADS="1"),
                               # SIGINT's default action, whatever this process has: a
                               # shell's background job inherits it ignored, and so would
                               # Octave, which would then never see the interrupt.
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    seen = []
    lines = queue.Queue()

    def read_lines():  # the session's output, line by line, so that every wait below can be bounded
        for line in session.stdout:
            lines.put(line)
        lines.put(None)

    threading.Thread(target=read_lines, daemon=True).start()

    def send(command):
        session.stdin.write(command + "\n")
        session.stdin.flush()

    def wait_for(text, seconds):
        deadline = time.monotonic() + seconds
        while True:
            try:
                line = lines.get(timeout=max(deadline - time.monotonic(), 0.0))
            except queue.Empty:
                line = None
            if line is None:
                break
            seen.append(line)
            if text in line:
                return line
        raise AssertionError("no line with %r within %g s; the session said:\n%s" % (text, seconds, "".join(seen)))

    try:
        send(SETUP)
        wait_for("ready", 120)
        for name, extra, message in LONG_RUNS:
            send("disp('calling'); post = tvp_var(data, 2, quiet{:}, 'sweeps', 400000, 'thin', 1000%s); disp('finished')" % extra)
            wait_for("calling", 60)
            time.sleep(1.0)
            sent = time.monotonic()
            session.send_signal(signal.SIGINT)
            stopped = wait_for("interrupted", 30)
            reaction = time.monotonic() - sent
            if message not in stopped:
                raise AssertionError("%s: stopped with %r, not %r" % (name, stopped, message))
            if reaction > 5.0:
                raise AssertionError("%s: stopped %.1f s after Ctrl-C" % (name, reaction))
            send("again = tvp_var(data, 2, quiet{:}, 'sweeps', 20); "
                 "printf('same bits %d\\n', isequal(typecast(again.beta(:), 'uint64'), typecast(short.beta(:), 'uint64')))")
            same = wait_for("same bits", 60)
            if same.split()[-1] != "1":
                raise AssertionError("%s: the run after the interrupt gives other bits" % name)
            print("%s: interrupted %.2f s after Ctrl-C; the next run gives the same bits" % (name, reaction))
        send("exit")
        if session.wait(timeout=30) != 0:
            raise AssertionError("the session ended with %d" % session.returncode)
    finally:
        if session.poll() is None:
            os.kill(session.pid, signal.SIGKILL)
            session.wait(timeout=30)


if __name__ == "__main__":
    main()
