"""The errors and warnings of tvpmex, one warning category per kind, and
the progress lines of a sampler run: what the compiled module hands back to
Python during and after a call.

The identifiers are those of the Octave plug-ins ("vexlo:tooFewElements",
"quorvel:largeJitter"): ``TvpError.identifier`` carries a failure's, and
every warning is an instance of its kind's category with the call's
identifier as ``.identifier``.
"""

import sys
import warnings


class TvpError(ValueError):
    """A call the routines refuse or cannot finish.

    ``identifier`` is ``"<routine>:<mnemonic>"``, as Octave's error
    identifier is (``"vexlo:tooFewElements"``, ``"quorvel:singularMatrix"``);
    ``str(error)`` is the message, the same text as Octave's.
    """

    def __init__(self, identifier, message):
        super().__init__(message)
        self.identifier = identifier

    @property
    def mnemonic(self):
        """The part of the identifier after the routine's name."""
        return self.identifier.split(":", 1)[1]


class TvpWarning(UserWarning):
    """The base of every tvpmex warning; ``identifier`` as in Octave."""

    identifier = None


class IllConditionedWarning(TvpWarning):
    """An inverse whose reciprocal condition estimate is at most 2^-52, or NaN
    (``<routine>:illConditioned``)."""


class NonFiniteWarning(TvpWarning):
    """An input holds a NaN or an Inf where it is read (``<routine>:nonFinite``)."""


class ShapeWarning(TvpWarning):
    """An input's dimensions are those expected, in another order; it is read
    flat all the same (``<routine>:shape``)."""


class LargeJitterWarning(TvpWarning):
    """A covariance needed a jitter large against its diagonal
    (``<routine>:largeJitter``)."""


class NotPositiveDefiniteWarning(TvpWarning):
    """A covariance input (P0, Q) is not positive semidefinite beyond rounding
    (``<routine>:notPositiveDefinite``)."""


class BadThreadCountWarning(TvpWarning):
    """TVP_THREADS or OMP_NUM_THREADS is not a positive whole number; one
    thread is used (``<routine>:badThreadCount``)."""


class FewPeriodsWarning(TvpWarning):
    """tvp_var's model has fewer periods than its training sample: the data
    are mostly spent on the prior (``tvp_var:fewPeriods``)."""


# The category of each warning mnemonic of the core (numeric/diagnostics.hpp).
CATEGORIES = {
    "illConditioned": IllConditionedWarning,
    "nonFinite": NonFiniteWarning,
    "shape": ShapeWarning,
    "largeJitter": LargeJitterWarning,
    "notPositiveDefinite": NotPositiveDefiniteWarning,
    "badThreadCount": BadThreadCountWarning,
    "fewPeriods": FewPeriodsWarning,
}


def _warn(identifier, message):
    # Called by the compiled module after a call; stacklevel 3 names the
    # user's line: _warn <- tvpmex.<routine> (the C call has no frame) <- caller.
    category = CATEGORIES.get(identifier.split(":", 1)[1], TvpWarning)
    warning = category(message)
    warning.identifier = identifier
    warnings.warn(warning, stacklevel=3)


def _progress(line):
    # Called by the compiled module between the rounds of a tvpgibbs run,
    # with the GIL held: the line goes to the sys.stdout of the moment (a
    # redirection or a notebook's capture sees it), flushed at once.
    print(line, file=sys.stdout, flush=True)
