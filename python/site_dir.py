"""Prints the site-packages folder of this interpreter under the prefix given as argument.

The user site for the user base (~/.local), else the first folder of the interpreter's own
path that lies under the prefix, else the standard layout <prefix>/lib/pythonX.Y/site-packages.
"""
import os
import site
import sys
import sysconfig

prefix = os.path.realpath(os.path.expanduser(sys.argv[1]))
if prefix == os.path.realpath(site.USER_BASE):
    print(site.getusersitepackages())
    sys.exit(0)
for entry in sys.path:
    real = os.path.realpath(entry) if entry else ""
    if real.endswith("-packages") and real.startswith(prefix + os.sep):
        print(real)
        sys.exit(0)
print(sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix}))
