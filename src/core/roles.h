#pragma once

#include <QString>

#include <optional>

namespace korvane {

namespace routes {
inline constexpr auto login = "/login";
inline constexpr auto clerkDashboard = "/clerk_dashboard";
inline constexpr auto bursarDashboard = "/bursar_dashboard";
inline constexpr auto adminDashboard = "/admin_dashboard";
inline constexpr auto registerUser = "/register_user";
inline constexpr auto staff = "/staff";
inline constexpr auto receipts = "/receipts";
inline constexpr auto students = "/students";
inline constexpr auto reports = "/reports";
inline constexpr auto cashbook = "/cashbook";
inline constexpr auto invoices = "/invoices";
inline constexpr auto settings = "/settings";
inline constexpr auto offlineTest = "/offline_test";
inline constexpr auto schoolSettings = "/school_settings";
inline constexpr auto accountRegister = "/account_register";
// Asked for by the refusal page and registration; resolves to the landing page of the role.
inline constexpr auto dashboard = "/dashboard";
} // namespace routes

struct LandingRoute {
    QString route;
    QString logLine;
};

// The landing page for a role already lower-cased and trimmed (must not be empty).
LandingRoute landingRouteForRole(const QString &loweredRole);

enum class GuardView { SignInPrompt, Protected, Unauthorized };

// Null role: nobody signed in. Otherwise a case-insensitive substring test of the required role;
// a required role may name alternatives separated by "|" ("bursar|admin"), any one of which
// admits.
GuardView decideGuard(const std::optional<QString> &role, const QString &requiredRole);

} // namespace korvane
