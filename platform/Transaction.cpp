#include "platform/Transaction.h"

#include "platform/Database.h"
#include "platform/DbError.h"

namespace stervan {

Transaction::Transaction(Database& db, Kind kind) : db_(db) {
    if (kind == Kind::Write) {
        db_.BeginTrans();
    } else {
        db_.BeginRead();
    }
}

Transaction::~Transaction() {
    // A failed statement may have ended the transaction already (SQLite rolls
    // back by itself on a full disk, for one); nothing is left to undo then.
    if (ended_ || !db_.inTransaction()) return;
    try {
        db_.Rollback();
    } catch (const DbError&) {
    }
}

void Transaction::commit() {
    db_.CommitTrans();
    ended_ = true;
}

void Transaction::rollback() {
    ended_ = true;
    if (db_.inTransaction()) db_.Rollback();
}

}  // namespace stervan
