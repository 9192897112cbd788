#include "default_app/default_app.h"


namespace quorlix::default_app {

Result<Json> cmd_default_app_status(Invocation& inv) {
  return std::unexpected(std::string("default_app_status is not implemented yet"));
}

Result<Json> cmd_make_default_app(Invocation& inv) {
  QX_TRY(ids, inv.args.text_list("ids"));
  (void)ids;
  return std::unexpected(std::string("make_default_app is not implemented yet"));
}

}  // namespace quorlix::default_app
