#include "platform/gtk/bridge_tokens.h"

#include "platform/gtk/bridge.h"

namespace vyx::platform::gtk {

BridgeTokens::BridgeTokens() : next_(new_bridge_token()) {}

bool BridgeTokens::renew_for_navigation() {
  if (next_ != current_) return false;  // no document holds it yet
  next_ = new_bridge_token();
  return true;
}

}  // namespace vyx::platform::gtk
