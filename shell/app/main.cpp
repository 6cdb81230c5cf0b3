// The desktop program: one application object, started by the framework.
#include "shell/app/zorvane_app.h"

namespace {
zorvane::CZorvaneApp theApp;
}

int main(int argc, char** argv) {
    return theApp.Run(argc, argv);
}
