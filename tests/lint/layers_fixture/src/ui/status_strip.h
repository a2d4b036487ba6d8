#pragma once
#include "app/korvane_app.h"
#include "core/money.h"
#include "store/sync_manager.h"
