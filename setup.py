"""The Python package zorvane, built by the project's CMake build.

    pip install --no-build-isolation .

configures a tree of its own (build/python-<interpreter>) with the Python module only, builds
the extension zorvane._core and packs it with python/zorvane/.
"""

import os
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    """Builds the extension with CMake instead of compiling it here."""

    def build_extension(self, ext):
        tree = os.path.join(ROOT, "build", "python-" + sysconfig.get_config_var("SOABI"))
        configure = ["cmake", "-S", ROOT, "-B", tree, "-DCMAKE_BUILD_TYPE=Release",
                     "-DPython_EXECUTABLE=" + sys.executable, "-DZORVANE_PYTHON=ON",
                     "-DZORVANE_GUI=OFF", "-DZORVANE_TESTS=OFF", "-DZORVANE_BENCH=OFF"]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        jobs = str(min(os.cpu_count() or 2, 6))
        subprocess.run(["cmake", "--build", tree, "--target", "zorvane_python_core", "-j", jobs],
                       check=True)
        built = os.path.join(tree, "python", "zorvane", os.path.basename(self.get_ext_filename(
            ext.name)))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)
        # The interpreter it is built for, which the package names when imported by another.
        shutil.copyfile(os.path.join(os.path.dirname(built), "_built_for.py"),
                        os.path.join(os.path.dirname(target), "_built_for.py"))


setup(
    name="zorvane",
    version="1.0.0.1",
    description="How much of what a strategy optimiser finds on one price series carries over "
                "to another",
    packages=["zorvane"],
    package_dir={"": "python"},
    ext_modules=[Extension("zorvane._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    install_requires=["numpy", "pandas"],
    extras_require={"progress": ["tqdm"], "cluster": ["distributed"], "plots": ["matplotlib"]},
)
