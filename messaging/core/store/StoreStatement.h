#pragma once
// A prepared statement of the store that is finalized in every case.

#include "messaging/core/store/MessageStore.h"

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace Zuvonet {

class StoreStatement {
 public:
  // Taken from the store's cache of prepared statements, given back after use. None (false)
  // when the store has ended: not waited for.
  StoreStatement(CMessageStore& store, const std::string& sql)
      : m_store(store),
        m_hold(store.HoldConnectionForStatement()),
        m_sql(sql),
        m_statement(m_hold ? store.AcquireStatement(m_sql) : nullptr) {}
  // One of the statements every insert runs: kept in its slot, found without
  // building or comparing its text.
  StoreStatement(CMessageStore& store, const KeptSql& sql)
      : m_store(store),
        m_hold(store.HoldConnectionForStatement()),
        m_kept(&sql),
        m_statement(m_hold ? store.AcquireKeptStatement(sql) : nullptr) {}
  ~StoreStatement() {
    if (m_kept != nullptr) {
      m_store.ReleaseKeptStatement(*m_kept, m_statement);
    } else {
      m_store.ReleaseStatement(m_sql, m_statement);
    }
  }
  StoreStatement(const StoreStatement&) = delete;
  StoreStatement& operator=(const StoreStatement&) = delete;

  explicit operator bool() const { return m_statement != nullptr; }
  sqlite3_stmt* get() const { return m_statement; }

  // Texts are not copied: they must outlive the step.
  void BindText(int index, StoreText text) { CMessageStore::BindTextOrNull(m_statement, index, text); }
  void BindInt(int index, int value) { sqlite3_bind_int(m_statement, index, value); }
  void BindInt64(int index, int64_t value) { sqlite3_bind_int64(m_statement, index, value); }
  int Step() { return sqlite3_step(m_statement); }
  // A write succeeds when its step is done.
  bool StepDone() { return m_statement != nullptr && Step() == SQLITE_DONE; }

  std::string Text(int column) const { return CMessageStore::ColumnText(m_statement, column); }
  int Int(int column) const { return sqlite3_column_int(m_statement, column); }
  int64_t Int64(int column) const { return sqlite3_column_int64(m_statement, column); }

 private:
  CMessageStore& m_store;
  ConnectionHold m_hold;  // released after the statement is given back; empty when the store refused it
  std::string m_sql;
  const KeptSql* m_kept = nullptr;
  sqlite3_stmt* m_statement;
};

// Types whose rows (and push setting) live in ZVT_USER; the others in ZVT_GROUP.
inline bool IsUserType(int type) {
  return type == kConversationPrivate || type == kConversationCustomerService ||
         type == kConversationAppPublicService || type == kConversationPublicService;
}

}  // namespace Zuvonet
