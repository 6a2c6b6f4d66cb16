/*
 * Checks that build_csp joins directives in their given order with "; ". Each inline-script hash
 * is added as 'sha256-…' to script-src only, and with no hashes script-src stays as given.
 */
#include "webview/csp.hpp"

#include <gtest/gtest.h>

namespace tandrel::webview {
namespace {

TEST(Csp, AddsEveryInlineScriptHashToScriptSrcOnly) {
  CspSources sources{
      {{"default-src", {"'self'"}}, {"script-src", {"'self'"}}, {"style-src", {"'self'", "'unsafe-inline'"}}}};
  const std::string_view hashes[] = {"AAA=", "BBB="};
  EXPECT_EQ(build_csp(sources, hashes),
            "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self' "
            "'unsafe-inline'");
  EXPECT_EQ(build_csp(sources, {}), "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'");
}

}  // namespace
}  // namespace tandrel::webview
