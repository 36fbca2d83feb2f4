// tapperdi's answer: its one caller's query received by the arrival rule and answered
// through the reply maker, blocking, within the query's limits (query.h).
#pragma once

#include <string>

#include "shared/query.h"

struct server_options;

enum class query_outcome {
  answered,        // the reply has been sent (as far as the caller took it)
  caller_failed,   // the caller reset the connection or sent nothing in time
  receive_failed,  // receiving failed for another reason
};

struct query_result {
  query_outcome outcome = query_outcome::answered;
  std::string file_name;  // the query name followed by ".USR"
};

// tapperdi's query: received by the rule above (a failed receive is reported,
// "Recv()", and answered with nothing), then answered with answer_query.
query_result serve_query(int socket, const server_options& options, const peer_info& peer,
                         const query_limits& limits = {});

// The answer to a query that has arrived (`length` bytes at `query`), sent to the one
// caller on `socket` before it returns: the query line in the log, the file chosen,
// its lines made and sent, its commands run, within the limits.
query_result answer_query(int socket, const server_options& options, const peer_info& peer,
                          const char* query, long length, const query_limits& limits = {});
