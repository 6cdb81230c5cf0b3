"""`cmake --install` puts the package where the interpreter finds it, and it works from there."""

import os
import site
import subprocess
import sys
import sysconfig

import pytest

SITE_DIR = os.path.join(os.path.dirname(__file__), "..", "site_dir.py")


def site_dir(prefix):
    done = subprocess.run([sys.executable, SITE_DIR, prefix], capture_output=True, text=True,
                          check=True)
    return done.stdout.strip()


def test_site_folder_of_a_prefix(tmp_path):
    version = sysconfig.get_python_version()
    assert site_dir(site.USER_BASE) == site.getusersitepackages()
    assert site_dir(str(tmp_path)) == str(tmp_path / "lib" / f"python{version}" / "site-packages")
    # A prefix whose site folder is on the interpreter's path gets that folder.
    on_path = [p for p in sys.path if p.endswith("-packages") and p.startswith("/usr/")]
    if on_path:
        prefix = os.path.dirname(os.path.dirname(os.path.dirname(on_path[0])))
        assert site_dir(prefix).startswith(prefix + os.sep)
        assert site_dir(prefix) in sys.path


def test_installed_package_runs(tmp_path):
    build = os.environ.get("ZORVANE_BUILD_DIR")
    if not build:
        pytest.skip("ZORVANE_BUILD_DIR not set")
    subprocess.run(["cmake", "--install", build, "--component", "python", "--prefix",
                    str(tmp_path)], check=True, capture_output=True)
    folder = site_dir(str(tmp_path))
    command = ("import zorvane; print(zorvane.__file__); "
               "print(zorvane.sample(seed=1, report=True)['carry_over']['pbo'])")
    environment = dict(os.environ, PYTHONPATH=folder)
    done = subprocess.run([sys.executable, "-c", command], capture_output=True, text=True,
                          cwd=tmp_path, env=environment, check=True)
    where, pbo = done.stdout.split()
    assert where.startswith(folder + os.sep)
    assert 0 <= float(pbo) <= 1


def test_example_draws_its_plot(tmp_path):
    # The worked example on a small grid, here and on a local dask cluster: same picture.
    script = os.path.join(os.path.dirname(__file__), "..", "examples", "trend_strength.py")
    import zorvane
    package = os.path.dirname(os.path.dirname(os.path.abspath(zorvane.__file__)))
    environment = dict(os.environ, PYTHONPATH=package)
    pictures = []
    for where in ([], ["--local-cluster", "2"]):
        if where:
            pytest.importorskip("distributed")
        picture = tmp_path / f"plot{len(pictures)}.png"
        subprocess.run([sys.executable, script, "--quick", "--out", str(picture), *where],
                       check=True, capture_output=True, cwd=tmp_path, env=environment,
                       timeout=300)
        pictures.append(picture.read_bytes())
    assert pictures[0].startswith(b"\x89PNG\r\n\x1a\n") and len(pictures[0]) > 20000
    assert pictures[1] == pictures[0]
