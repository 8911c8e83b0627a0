#pragma once

namespace stervan {

class Database;

// A transaction on a database, held for as long as the guard lives: begun at
// construction, kept by commit(), and rolled back when the guard goes without
// one (a failure thrown through it included). A rollback that fails in the
// destructor is dropped: the transaction then ends with the connection.
//
//     Transaction transaction(db);             // a write transaction
//     ... reads and writes ...
//     transaction.commit();
//
// A read transaction (Transaction::Kind::Read) gives every read one state of
// the file and takes the file's lock once for all of them; it works on a
// database opened for reading only, and commit() ends it.
class Transaction {
public:
    enum class Kind {
        // BEGIN IMMEDIATE: a lock held elsewhere is waited for here, not found
        // at the commit.
        Write,
        Read,
    };

    explicit Transaction(Database& db, Kind kind = Kind::Write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Keeps what the transaction did. Fails with a DbError (the transaction is
    // then rolled back by the guard).
    void commit();
    // Undoes what the transaction did now, for a caller that must know whether
    // the undoing itself failed: a DbError then. After either call the guard
    // does nothing more.
    void rollback();

private:
    Database& db_;
    bool ended_ = false;
};

}  // namespace stervan
