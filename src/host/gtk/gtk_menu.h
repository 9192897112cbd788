// The menu bar in GTK: every editor window that is shown gets a GtkMenuBar drawn from the one
// model, above its web view. Changes to items reach every window's copy. Items with no
// meaning on Linux (Services, Hide, Hide Others, Show All) are left out. Main thread only.
#pragma once

#include <memory>

#include "host/host.h"

namespace quorlix::host {

// The back end for `host`; install it with host.set_menu_backend before host.build_menu().
[[nodiscard]] std::unique_ptr<MenuBackend> make_gtk_menu(Host& host);

// The GDK key value and modifier mask of an accelerator; false for a key GTK cannot name.
[[nodiscard]] bool gtk_accelerator(const Accelerator& accelerator, unsigned& keyval, unsigned& modifiers);

}  // namespace quorlix::host
