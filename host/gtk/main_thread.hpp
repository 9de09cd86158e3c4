#pragma once

#include <glib.h>

#include <utility>

namespace skevo {

// Runs `f` on the main loop's thread.
template <class F>
void on_main_thread(F f) {
  auto* job = new F(std::move(f));
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<F*>(data);
        (*job)();
        delete job;
        return G_SOURCE_REMOVE;
      },
      job);
}

}  // namespace skevo
