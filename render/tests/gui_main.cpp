// Test main for the Qt surface: text needs a QGuiApplication.
#include <gtest/gtest.h>

#include "render/qt/export.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    zorvane::GuiApplicationScope application;
    return RUN_ALL_TESTS();
}
