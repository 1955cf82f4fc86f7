// The claims operations behind the C exports: the generic forwarding with its session header,
// and the operations with logic of their own.
#ifndef LODGELINE_OPERATIONS_H_
#define LODGELINE_OPERATIONS_H_

#include <initializer_list>

namespace lodgeline {

// Version of this library.
inline constexpr const char* kLibraryVersion = "6.0.4";

// True when `name` begins with "AuthProxy" (any case): the values of such settings never
// reach the log.
bool IsAuthProxyName(const char* name);

// Forwards `function_name` with the session header; no output.
int Forward(const char* function_name, int session_id, std::initializer_list<const char*> inputs,
            bool log_values = true);
// Forwards `function_name` with the session header and one output.
int ForwardWithOutput(const char* function_name, int session_id,
                      std::initializer_list<const char*> inputs, char* buffer, int size,
                      bool log_values = true);

const char* LibraryVersion();
int GetVersionId(char* buffer, int size);
int CreateSession(int* session_id, const char* file_path, const char* passphrase);
int DestroySession(int session_id, int force);
int CreateBusinessObject(int session_id, const char* type, const char* path, const char* id,
                         char* buffer, int size);

enum class AuthoriseKind { kDBClaim, kPCClaim, kContent };
int Authorise(AuthoriseKind kind, int session_id, const char* passphrase, int* size);

int ListBusinessObject(int session_id, const char* first, const char* second, const char* delimiter,
                       char* buffer, int size);

// The eight inputs in their parameter order; inputs 6 and 8 are pass phrases.
int CreateCryptoStore(std::initializer_list<const char*> inputs);

}  // namespace lodgeline

#endif  // LODGELINE_OPERATIONS_H_
