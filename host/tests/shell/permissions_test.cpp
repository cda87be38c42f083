/*
 * Pins down which plugin commands the page may call. One test counts the granted list and looks
 * for duplicates, the other asks is_permitted about single names on both sides of the line.
 */
#include "shell/permissions.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tessoly::shell {
namespace {

// The plugin:e2e| commands are left out of the count, so 117 holds with or without the test hooks.
// The duplicate check covers the whole list.
TEST(Permissions, TheGrantedSetHas117CommandsWithoutDuplicates) {
  std::set<std::string_view> unique;
  std::size_t product = 0;
  for (auto command : granted_plugin_commands()) {
    unique.insert(command);
    if (!command.starts_with("plugin:e2e|")) ++product;
  }
  EXPECT_EQ(product, 117u);
  EXPECT_EQ(unique.size(), granted_plugin_commands().size());
}

TEST(Permissions, WhatThePageUsesIsGrantedAndConfirmIsNot) {
  for (auto command : {"plugin:app|version", "plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message",
                       "plugin:event|listen", "plugin:event|unlisten", "plugin:notification|permission_state",
                       "plugin:notification|notify", "plugin:notification|request_permission",
                       "plugin:process|restart", "plugin:updater|check", "plugin:updater|download_and_install",
                       "plugin:resources|close"}) {
    EXPECT_TRUE(is_permitted(command)) << command;
  }
  // The near misses show that the whole name must match: an empty command, a trailing space and
  // another letter case are each refused, as is a command without the plugin prefix.
  for (auto command : {"plugin:dialog|confirm", "plugin:dialog|ask", "plugin:fs|read_file", "plugin:app|",
                       "plugin:app|version ", "plugin:APP|version", "get_boot_state"}) {
    EXPECT_FALSE(is_permitted(command)) << command;
  }
#ifndef TESSOLY_SHELL_TEST_BUILD
  for (auto command : {"plugin:e2e|emit_from_worker", "plugin:e2e|answer_file_dialog"}) {
    EXPECT_FALSE(is_permitted(command)) << command << ": the test hooks exist in test builds only";
  }
#endif
}

}  // namespace
}  // namespace tessoly::shell
