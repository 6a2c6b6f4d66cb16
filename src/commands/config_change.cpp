/*
 * Serialises configuration changes behind config_writes(), then copies, edits, saves and commits
 * the record in that order, so AppState only ever receives a record that was already written.
 */
#include "commands/config_change.hpp"

#include <utility>

#include "commands/config_writes.hpp"

namespace tandrel::commands {

runtime::Task<std::expected<config::AppConfig, std::string>> change_config(const state::AppStateCell& state,
                                                                           ConfigEdit edit, AfterCommit after_commit) {
  auto writing = co_await config_writes().lock();
  config::AppConfig current;
  {
    auto held = co_await state->lock();
    current = held->config;
  }
  auto changed = edit(current);
  if (!changed) co_return std::unexpected(std::move(changed.error()));
  if (auto saved = changed->save(); !saved) co_return std::unexpected(std::move(saved.error()));
  // Locked again only after the save; the writes lock, still held, keeps another change from
  // committing between the copy and here.
  auto held = co_await state->lock();
  held->config = *changed;
  if (after_commit) after_commit(*held);
  co_return std::move(*changed);
}

}  // namespace tandrel::commands
