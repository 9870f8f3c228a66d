#include "net/transport_failure.h"

#include <cerrno>

namespace vyx {

namespace {

bool is_set_up_failure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
    case CURLE_PROXY:
      return true;
    default:
      return false;
  }
}

bool is_exchange_failure(CURLcode code) {
  switch (code) {
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_SEND_FAIL_REWIND:
      return true;
    default:
      return false;
  }
}

}  // namespace

ApiError classify_transport_failure(const TransferOutcome& o) {
  if (o.cancelled) return ApiError::network("network");
  if (o.code == CURLE_OPERATION_TIMEDOUT || o.os_errno == ETIMEDOUT) return ApiError::timeout();
  // The connection was lost after the request was written, before any answer.
  if (o.resend_refused) return ApiError::network("request");
  // A connection that never got ready to send (a proxy tunnel refused, a reset during the
  // handshake) fails in the set-up, whatever curl calls the read or write that noticed it.
  if (is_set_up_failure(o.code) || (!o.set_up && is_exchange_failure(o.code))) {
    return ApiError::network("connect");
  }
  if (is_exchange_failure(o.code)) return ApiError::network("request");
  // Any other failure once the connection was ready and before the whole answer head came, in
  // whatever words curl reports it: a garbage status line is "unsupported protocol" (HTTP/0.9),
  // a giant header line "out of memory".
  if (o.set_up && !o.head_complete) return ApiError::network("request");
  return ApiError::network("network");
}

}  // namespace vyx
