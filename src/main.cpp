#include <string>
#include <vector>

#include "shell/lib.h"
#include "platform/gtk/gtk_platform.h"

int main(int argc, char** argv) {
  vyx::platform::gtk::GtkPlatform platform(argc, argv);
  const int code = vyx::run(platform, std::vector<std::string>(argv + 1, argv + argc));
  platform.exec_restart_if_requested();  // returns only when no restart was asked for, or it failed
  return code;
}
