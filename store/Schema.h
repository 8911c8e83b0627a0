#pragma once

namespace stervan::store {

// The text of schema.sql: the tables a new store has.
extern const char* const kSchemaSql;

}  // namespace stervan::store
