// The secrets of one window's bridge: each document gets its own, and a document's secret stops
// working once the next document has replaced it.
#pragma once

#include <string>

namespace vyx::platform::gtk {

// Main thread only. The bridge script is built with `next()`; WebKit gives a document the user
// scripts it holds when that document is made. A script change is sent to the web process before
// the answer to a navigation's policy decision, so renewing there reaches the top-level document
// that the navigation makes, and the commit says when that document replaced the old one.
// Sub-frame navigations are decided there too: their documents get no bridge script, and the
// secret made for one waits for the next top-level document.
class BridgeTokens {
 public:
  BridgeTokens();

  // The secret of the document shown now; empty until the first one committed.
  const std::string& current() const { return current_; }
  // The secret the bridge script holds now, for documents still to be made.
  const std::string& next() const { return next_; }

  // A navigation, top-level or in a sub-frame, is about to go ahead. Answers true when `next()`
  // changed and the bridge script must be built again; a secret made for a navigation that
  // committed no top-level document (a sub-frame's, or one that failed) is kept for the next one.
  bool renew_for_navigation();
  // The view committed a new document, made with the script that holds `next()`.
  void document_committed() { current_ = next_; }

 private:
  std::string current_;
  std::string next_;
};

}  // namespace vyx::platform::gtk
