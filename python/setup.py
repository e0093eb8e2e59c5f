"""Builds the brisko_crf package from this checkout: the extension compiles
the library's sources (../src) with the bindings (src/) into one module, so
the installed package needs nothing else. Works offline with Debian's
setuptools: pip install --no-build-isolation ./python (or make python), for
whichever Python runs pip."""
import glob
import os
import subprocess
import sys
from multiprocessing.pool import ThreadPool

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def relative(paths):
    return sorted(os.path.relpath(p, HERE) for p in paths)


def pybind11_include():
    """pybind11's headers: from the pybind11 module when this Python has it,
    else the compiler's own search path (Debian's pybind11-dev)."""
    try:
        import pybind11
        return [pybind11.get_include()]
    except ImportError:
        return []


def wheel_command():
    """The bdist_wheel command pip needs. A Python without the wheel package
    (one that cannot see Debian's packages) borrows Debian's python3-wheel,
    which is plain Python."""
    try:
        from wheel.bdist_wheel import bdist_wheel
    except ImportError:
        debian = "/usr/lib/python3/dist-packages"
        if not os.path.isdir(os.path.join(debian, "wheel")):
            return {}
        sys.path.append(debian)
        from wheel.bdist_wheel import bdist_wheel
    return {"bdist_wheel": bdist_wheel}


def compile_side_by_side(compiler):
    """Makes compiler.compile build the objects of one extension on every core
    (setuptools compiles them one after another)."""

    def compile(sources, output_dir=None, macros=None, include_dirs=None, debug=0, extra_preargs=None,
                extra_postargs=None, depends=None):
        macros, objects, extra_postargs, pp_opts, build = compiler._setup_compile(
            output_dir, macros, include_dirs, sources, depends, extra_postargs)
        cc_args = compiler._get_cc_args(pp_opts, debug, extra_preargs)

        def one(obj):
            src, ext = build[obj]
            compiler._compile(obj, src, ext, cc_args, extra_postargs, pp_opts)

        with ThreadPool(os.cpu_count() or 1) as pool:
            pool.map(one, objects)
        return objects

    compiler.compile = compile


class build_with_deps(build_ext):
    """Installs what the build needs (the project's dependency script, as
    make does) and compiles the sources side by side."""

    def run(self):
        deps = os.path.join(ROOT, ".ci", "deps")
        if os.path.isfile(deps):
            subprocess.run([deps], check=True)
        build_ext.run(self)

    def build_extensions(self):
        compile_side_by_side(self.compiler)
        build_ext.build_extensions(self)


core = Extension(
    "brisko_crf._core",
    sources=relative(glob.glob(os.path.join(HERE, "src", "*.cpp")) +
                     glob.glob(os.path.join(ROOT, "src", "**", "*.cpp"), recursive=True)),
    include_dirs=[os.path.relpath(os.path.join(ROOT, d), HERE) for d in ("include", "src")] + pybind11_include(),
    extra_compile_args=["-std=c++17", "-O2", "-fvisibility=hidden"],
    extra_link_args=["-pthread"],
    libraries=["dl"],
    language="c++",
)

setup(
    name="brisko_crf",
    version="0.47",
    description="Conditional random fields over label sequences: train and tag in memory",
    packages=["brisko_crf"],
    ext_modules=[core],
    cmdclass={"build_ext": build_with_deps, **wheel_command()},
    python_requires=">=3.9",
)
