#pragma once

namespace korvane {

class ApiService;

// The services the pages reach, made once by the composition root in start-up order and handed
// to KorvaneApp. Grows as pages need more of them.
struct AppServices {
    ApiService &api;
};

} // namespace korvane
