"""Builds the Python package tvpmex: the compiled module tvpmex._core from the
sources and flags of sources.list (the one list of the build), and the
package's Python files from python/tvpmex/.

    pip install .                                  # with a package index
    pip install --no-build-isolation .             # without one (Debian's
                                                   # python3-setuptools, -wheel,
                                                   # -pybind11, -numpy)

TVP_BUILD_JOBS sets the compile jobs (default: every core); TVP_WERROR=ON
(as make sets it) treats every warning as an error, as the CMake builds do.
"""

import os
import re
import sysconfig

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

TOP = os.path.dirname(os.path.abspath(__file__))


def read_sources_list(path):
    """The lines of sources.list as (kind, fields...) tuples, comments gone."""
    entries = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split("#", 1)[0].split()
            if fields:
                entries.append(tuple(fields))
    return entries


LIST = read_sources_list(os.path.join(TOP, "sources.list"))
STANDARD = next(e[1] for e in LIST if e[0] == "standard")
SOURCES = [e[1] for e in LIST if e[0] in ("core", "python")]
# Every header beside a listed source travels with it: a change to one
# rebuilds the module.
HEADERS = sorted({os.path.join(os.path.dirname(s), h) for s in SOURCES
                  for h in os.listdir(os.path.join(TOP, os.path.dirname(s))) if h.endswith(".hpp")})


class BitExactBuild(build_ext):
    """build_ext with the list's flags for the compiler in use, and a refusal
    of any value-changing flag the environment would add."""

    def build_extensions(self):
        if self.compiler.compiler_type == "msvc":
            for ext in self.extensions:
                ext.extra_compile_args += [e[2] for e in LIST if e[0] == "cxxflag" and e[1] == "msvc"]
            return super().build_extensions()
        compiler = " ".join(self.compiler.compiler_so)
        family = "clang" if "clang" in compiler else "gcc"
        if re.search(r"fast-math|-Ofast|fp-contract=(fast|on)", compiler):
            raise SystemExit(
                "tvpmex: the compiler flags hold a value-changing flag (%s); results are fixed to the last bit "
                "and need -ffp-contract=off." % compiler)
        flags = [e[2] for e in LIST if e[0] == "cxxflag" and e[1] in ("gnu", family)]
        links = [e[2] for e in LIST if e[0] == "linkflag" and e[1] == "linux"] if sysconfig.get_platform().startswith("linux") else []
        warnings = ["-Wall", "-Wextra"] + (["-Werror"] if os.environ.get("TVP_WERROR") == "ON" else [])
        for ext in self.extensions:
            ext.extra_compile_args += ["-O3", "-DNDEBUG"] + warnings + flags
            ext.extra_link_args += links
        super().build_extensions()


def version():
    with open(os.path.join(TOP, "VERSION"), encoding="utf-8") as f:
        return f.read().strip()


ParallelCompile("TVP_BUILD_JOBS", default=0).install()

setup(
    version=version(),
    package_dir={"": "python"},
    packages=["tvpmex"],
    ext_modules=[
        Pybind11Extension(
            "tvpmex._core",
            SOURCES,
            include_dirs=[TOP],
            depends=HEADERS + ["sources.list"],
            cxx_std=int(STANDARD.replace("c++", "")),
        )
    ],
    cmdclass={"build_ext": BitExactBuild},
    # Out of CMake's build/: setuptools' objects go to build-python/.
    options={"build": {"build_base": "build-python/setuptools"}, "egg_info": {"egg_base": "build-python"}},
)
