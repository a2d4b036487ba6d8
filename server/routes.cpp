#include "routes.h"

namespace korvane::server {

void registerAllRoutes(Router &router, ServerContext &ctx)
{
    registerUserRoutes(router, ctx);
}

} // namespace korvane::server
