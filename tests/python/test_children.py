"""What needs a child interpreter: Ctrl-C during a long call, and memory
over 10,000 calls. Every child is bounded in time and stopped."""

import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

from conftest import HERE, run_child

# One long call of each period loop (the filters', the smoothers' and the
# backward sampler's), on one thread, with K^3 work per period at K = 324
# (for the filter and the smoother, Q_t rebuilt from B and V) so that it
# lasts seconds:
# (routine, the call's arguments as code).
LONG_CALLS = [
    ("vexlo", "inputs('vexlo', model(4, 20, 5000, 1))"),
    ("vexsim", "inputs('vexsim', model(4, 20, 5000, 1), seed=1)"),
    # The backward sampler at K = 324 (its series are 0.5 GB).
    ("quorvel", "list(tvpmex.tramid(*inputs('tramid', model(4, 20, 300, 1)), nout=3)) + [300, 4, 20, 1]"),
]


def start_interruptible(code, threads):
    """A child interpreter running `code`, with SIGINT's default action
    whatever this process has (a shell's background job inherits SIGINT
    ignored, and Python then installs no KeyboardInterrupt), and a watchdog
    that kills it after 120 s so that no read of its output waits forever.
    The caller stops it (stop_child) whatever happens."""
    child = subprocess.Popen([sys.executable, "-c", code], cwd=HERE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=dict(os.environ, TVP_THREADS=str(threads)),
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    child.watchdog = threading.Timer(120, child.kill)
    child.watchdog.start()
    return child


def stop_child(child):
    child.watchdog.cancel()
    if child.poll() is None:
        child.kill()
        child.wait(timeout=30)


@pytest.mark.parametrize("routine, args", LONG_CALLS, ids=[c[0] for c in LONG_CALLS])
def test_ctrl_c_interrupts_a_long_call(routine, args):
    code = textwrap.dedent("""
        import sys, time
        import tvpmex
        from conftest import inputs, model
        args = %s
        small = inputs('tramid', model(2, 1, 9, 2))
        expected = tvpmex.tramid(*small).tobytes()
        print('calling', flush=True)
        started = time.monotonic()
        try:
            tvpmex.%s(*args)
            print('finished', time.monotonic() - started, flush=True)
        except KeyboardInterrupt:
            print('interrupted', time.monotonic() - started, flush=True)
        # The interpreter goes on: the next call works and gives the same bits.
        print('next', tvpmex.tramid(*small).tobytes() == expected, flush=True)
    """ % (args, routine))
    child = start_interruptible(code, threads=1)
    try:
        assert child.stdout.readline().strip() == "calling"
        time.sleep(0.2)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        line = child.stdout.readline().split()
        reaction = time.monotonic() - sent
        assert line and line[0] == "interrupted", line
        assert reaction < 1.0, "KeyboardInterrupt %.2f s after Ctrl-C" % reaction
        assert child.stdout.readline().split() == ["next", "True"]
        assert child.wait(timeout=30) == 0, child.stderr.read()
    finally:
        stop_child(child)


def test_memory_stays_flat_over_10000_calls():
    code = """
        import warnings
        import numpy as np
        import tvpmex
        from conftest import inputs, model
        warnings.simplefilter('ignore')
        m = model(2, 1, 20, 3)
        valid = inputs('tramsim', m, seed=1)
        short = list(valid); short[0] = m['Y'].ravel()[:-1]
        warned = inputs('tramid', dict(m, Y=m['Y'].T.copy()))      # a shape warning
        singular = inputs('tramid', dict(m, A=np.ones((2, 2))))     # an error after buffers were made
        c_order = list(valid); c_order[1] = np.ascontiguousarray(m['Z'])  # converted
        def calls():
            tvpmex.tramsim(*valid, nout=5)
            tvpmex.tramsim(*c_order)
            tvpmex.tramid(*warned, nout=5)
            for bad in (short, singular):
                try:
                    (tvpmex.tramsim if bad is short else tvpmex.tramid)(*bad)
                except tvpmex.TvpError:
                    pass
        def rss():
            with open('/proc/self/statm') as f:
                return int(f.read().split()[1]) * 4096
        for _ in range(1000):
            calls()
        before = rss()
        for _ in range(10000):
            calls()
        print(rss() - before)
    """
    child = run_child(code, timeout=300)
    assert child.returncode == 0, child.stderr
    grown = int(child.stdout.split()[-1])
    assert grown < 1 << 20, "RSS grew by %d bytes over 10,000 rounds of calls" % grown


# A long tvpgibbs run (sweeps enough for hours, nothing kept), its chains
# on the calling thread alone or on the pool's workers too; the second at
# K = 105, T = 2000, where a round of sweeps lasts longer than the test
# waits, so that only a stop between sweeps on the workers passes:
# (chains, threads, n, p, T).
GIBBS_RUNS = [(1, 1, 3, 2, 200), (3, 3, 5, 4, 2000)]


@pytest.mark.parametrize("chains, threads, n, p, T", GIBBS_RUNS,
                         ids=["%d chains, %d threads, n %d p %d T %d" % r for r in GIBBS_RUNS])
def test_ctrl_c_interrupts_a_long_tvpgibbs_run(chains, threads, n, p, T):
    code = textwrap.dedent("""
        import time
        import tvpmex
        from conftest import gibbs_prior, model
        m = model(%d, %d, %d, 1)
        args = lambda settings: (m['Y'], m['Z'], gibbs_prior(m['K'], m['n']), settings, m['T'], m['n'], m['p'])
        short = dict(sweeps=8, burnin=2, seed=5, chains=2)
        expected = tvpmex.tvpgibbs(*args(short))['beta'].tobytes()
        print('calling', flush=True)
        started = time.monotonic()
        try:
            tvpmex.tvpgibbs(*args(dict(sweeps=10**7, seed=1, chains=%d, store=[])))
            print('finished', time.monotonic() - started, flush=True)
        except KeyboardInterrupt:
            print('interrupted', time.monotonic() - started, flush=True)
        # The interpreter goes on: the next run works and gives the same draws.
        print('next', tvpmex.tvpgibbs(*args(short))['beta'].tobytes() == expected, flush=True)
    """ % (n, p, T, chains))
    child = start_interruptible(code, threads=threads)
    try:
        assert child.stdout.readline().strip() == "calling"
        time.sleep(0.5)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        line = child.stdout.readline().split()
        reaction = time.monotonic() - sent
        assert line and line[0] == "interrupted", line
        assert reaction < 1.0, "KeyboardInterrupt %.2f s after Ctrl-C" % reaction
        assert child.stdout.readline().split() == ["next", "True"]
        assert child.wait(timeout=30) == 0, child.stderr.read()
    finally:
        stop_child(child)


def test_tvpgibbs_memory_stays_flat_over_10000_calls():
    code = """
        import warnings
        import numpy as np
        import tvpmex
        from conftest import gibbs_prior, model
        warnings.simplefilter('ignore')
        m = model(2, 1, 9, 3)
        prior = gibbs_prior(m['K'], m['n'])
        args = lambda prior, settings: (m['Y'], m['Z'], prior, settings, m['T'], m['n'], m['p'])
        runs = [args(prior, dict(sweeps=4, burnin=1, seed=1, chains=2)),
                args(prior, dict(sweeps=4, burnin=1, seed=1, model='homoskedastic', store=['beta', 'Sigma'])),
                args(dict(prior, b0=np.zeros(5)), None),                           # refused: a prior's count
                args(prior, dict(sweeps=4, store=['beta', 'nothing'])),            # refused: a setting
                args(dict(prior, P0=np.full((6, 6), np.nan)), dict(sweeps=4))]     # stopped in the run
        def calls():
            for a in runs:
                try:
                    tvpmex.tvpgibbs(*a)
                except tvpmex.TvpError:
                    pass
        def rss():
            with open('/proc/self/statm') as f:
                return int(f.read().split()[1]) * 4096
        for _ in range(1000):
            calls()
        before = rss()
        for _ in range(10000):
            calls()
        print(rss() - before)
    """
    child = run_child(code, timeout=300)
    assert child.returncode == 0, child.stderr
    grown = int(child.stdout.split()[-1])
    assert grown < 1 << 20, "RSS grew by %d bytes over 10,000 rounds of tvpgibbs calls" % grown
