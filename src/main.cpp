#include <string>
#include <vector>

#include "assets/asset_store.h"
#include "platform/gtk/gtk_platform.h"
#include "shell/lib.h"

int main(int argc, char** argv) {
  vyx::platform::gtk::GtkPlatform platform(argc, argv);
  const int code = vyx::run(platform, std::vector<std::string>(argv + 1, argv + argc),
                            vyx::assets::embedded_assets());
  platform.exec_restart_if_requested();  // returns only when no restart was asked for, or it failed
  return code;
}
