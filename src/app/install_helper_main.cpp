// quorlix-install-helper: installs a signed update into the tree it lies in, when pkexec runs
// it as the administrator (updater/install_helper.h).
#include "updater/install_helper.h"

int main(int argc, char** argv) { return quorlix::updater::run_install_helper(argc, argv); }
