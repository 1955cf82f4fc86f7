// S/MIME benchmarks. Each alternates, per iteration, the library's call with the same steps
// written directly against OpenSSL and GMime, and reports "ratio" = bare time / library time
// (1.0: as fast as the bare steps; the target is at least 0.8). Times are the benchmark
// thread's CPU time, so that other load on the machine does not tilt one side; "wall_ratio"
// gives the same on wall-clock time.
//   FinishSignedEnveloped: VorMimeFinish of a message with a text part and a 1 MB binary
//     attachment, signed opaque and enveloped for one recipient, against: GMime multipart,
//     PKCS7_sign (SHA-1, binary, signer + issuer), GMime wrapper, PKCS7_encrypt (3DES),
//     GMime wrapper.
//   DecodeSignedEnveloped: VorMimeDecode of that text on the store holding the recipient's
//     key, against: GMime parse, base64, PKCS7_decrypt, GMime parse, base64, PKCS7_verify
//     against the root, GMime parse of the content and its parts.
// The library's side does what the bare side leaves out: the key is read from the store
// (PKCS#8 decryption), the signer's certificate is checked (dates, chain, CRL) and every
// certificate becomes an object.
#include <benchmark/benchmark.h>
#include <gmime/gmime.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include "bench_support.h"
#include "cert_fixtures.h"
#include "core/list.h"
#include "core/mime.h"
#include "core/result.h"
#include "core/session.h"
#include "core/store.h"

namespace {

using Clock = std::chrono::steady_clock;
using vorbench::ScratchFolder;
using vorbench::Seconds;
using vorbench::ThreadCpuSeconds;
using vortest::Fixtures;

// Times of the two sides of one benchmark.
struct Sides {
  // Sums over all iterations; Report divides them by the iteration count, so each field only grows
  // while a benchmark runs.
  Clock::duration ours_wall{}, bare_wall{};
  double ours_cpu = 0, bare_cpu = 0;

  // Runs one iteration of each side, the library first. The single "middle" reading both ends the
  // library's time and starts the bare time, so no gap between the two calls is counted on either
  // side.
  template <typename Ours, typename Bare>
  void Run(Ours ours, Bare bare) {
    const Clock::time_point start = Clock::now();
    const double start_cpu = ThreadCpuSeconds();
    ours();
    const Clock::time_point middle = Clock::now();
    const double middle_cpu = ThreadCpuSeconds();
    bare();
    // The bare wall time is read before its CPU time, mirroring the order of the start readings.
    bare_wall += Clock::now() - middle;
    bare_cpu += ThreadCpuSeconds() - middle_cpu;
    ours_wall += middle - start;
    ours_cpu += middle_cpu - start_cpu;
  }

  // Turns the sums into per-iteration milliseconds. For example, bare 40 ms against library 50 ms
  // gives ratio 0.8. A ratio above 1 means the library was faster than the bare steps.
  void Report(benchmark::State& state) const {
    const double n = static_cast<double>(state.iterations());
    state.counters["library_ms"] = ours_cpu / n * 1e3;
    state.counters["bare_ms"] = bare_cpu / n * 1e3;
    state.counters["ratio"] = bare_cpu / ours_cpu;
    state.counters["wall_ratio"] = Seconds(bare_wall) / Seconds(ours_wall);
  }
};

// Ends in CRLF to match the DOS newlines that CrlfOptions gives the bare side. Callers pass sizeof
// kText - 1 so the terminating NUL is left out.
constexpr char kText[] = "Claim 4711 for practice 42\r\n";

// The fixed seed gives the same 1,048,576 bytes on every call, so the library message and every
// BareFinish carry identical content. Each byte is the low 8 bits of one 32-bit draw.
std::string Attachment() {
  std::mt19937 random(42);
  std::string bytes(size_t{1} << 20, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The library's side: a store holding the user's key and chain, and the message.
struct Library {
  // Declared first, so it is destroyed last, after the store whose file it holds.
  ScratchFolder folder{"mime-bench", ScratchFolder::Registry::kHere};
  VorRef<VorSession> session = VorSession::Acquire();
  VorRef<VorStore> store;
  VorRef<VorMimeMessage> message;

  // Builds the library side once, outside any timing: a new store, the user's key with
  // intermediate and root imported from a PKCS#12, and a message with two parts. The message asks
  // for an opaque signature and an envelope, both for the same user.
  Library() {
    const Fixtures& f = Fixtures::Get();
    store = VorStore::Create(session.get(), folder.File("bench.vst").c_str(), "bench-pass");
    const vortest::Bytes p12 = vortest::MakeP12(f.user.key, &f.user, {&f.intermediate, &f.root},
                                                "p12-pass");
    VorRefResult imported =
        store->ImportP12(p12.data(), static_cast<int32_t>(p12.size()), "p12-pass");
    // The first certificate of the import result serves as both signer and recipient.
    VorBase* user = imported->list(kVorTypeCertificate)->at(0);
    message = MakeVor<VorMimeMessage>();
    message->attributes()->AddAttribute("Subject", "benchmark");
    const std::string attachment = Attachment();
    // Attribute list carrying only the attachment's filename. The text part gets nullptr, so it
    // has no extra fields.
    VorRef<VorList> fields = MakeVor<VorList>(kVorTypeAttribute);
    message->MimeAttach(nullptr, reinterpret_cast<const unsigned char*>(kText), sizeof kText - 1);
    fields->AddAttribute("filename", "claim.bin");
    message->MimeAttach(fields.get(), reinterpret_cast<const unsigned char*>(attachment.data()),
                        static_cast<int32_t>(attachment.size()));
    // Signing is requested before enveloping, the same order the bare side uses: sign, then
    // encrypt the signed entity.
    message->MimeSignOpaque(user);
    message->MimeEnvelope(user);
  }
};

// ---- The bare side ----

GMimeFormatOptions* CrlfOptions() {
  // Built on first use and kept for the life of the process. DOS newlines make every written
  // entity use CRLF line ends.
  static GMimeFormatOptions* options = [] {
    GMimeFormatOptions* o = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(o, GMIME_NEWLINE_FORMAT_DOS);
    return o;
  }();
  return options;
}

std::string Write(GMimeObject* object) {
  GMimeStream* stream = g_mime_stream_mem_new();
  g_mime_object_write_to_stream(object, CrlfOptions(), stream);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  // The byte array belongs to the stream, so the bytes are copied before the stream is released.
  std::string text(reinterpret_cast<const char*>(bytes->data), bytes->len);
  g_object_unref(stream);
  return text;
}

// The data wrapper holds the raw bytes, marked as not encoded. The part's own content encoding
// decides what Write emits: base64 for the binary parts, 7bit for the text. The unrefs only drop
// this function's references.
GMimePart* Leaf(const char* type, const char* subtype, const std::string& data,
                GMimeContentEncoding encoding, const char* filename) {
  GMimePart* part = g_mime_part_new_with_type(type, subtype);
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(data.data(), data.size());
  GMimeDataWrapper* content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
  g_mime_part_set_content(part, content);
  g_mime_part_set_content_encoding(part, encoding);
  if (filename != nullptr) g_mime_part_set_filename(part, filename);
  g_object_unref(content);
  g_object_unref(stream);
  return part;
}

// With der starting as null, i2d_PKCS7 allocates the buffer itself. The buffer is copied, then
// freed with OPENSSL_free.
std::string Der(PKCS7* p7) {
  unsigned char* der = nullptr;
  const int length = i2d_PKCS7(p7, &der);
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return bytes;
}

// Each prepend puts its header at the front, so MIME-Version ends up above Subject in the written
// text.
std::string Wrapper(const char* smime_type, const std::string& der) {
  GMimePart* part = Leaf("application", "x-pkcs7-mime", der, GMIME_CONTENT_ENCODING_BASE64,
                         "smime.p7m");
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "smime-type", smime_type);
  g_mime_object_prepend_header(GMIME_OBJECT(part), "Subject", "benchmark", nullptr);
  g_mime_object_prepend_header(GMIME_OBJECT(part), "MIME-Version", "1.0", nullptr);
  std::string text = Write(GMIME_OBJECT(part));
  g_object_unref(part);
  return text;
}

// The bare counterpart of MimeFinish. It builds a multipart/mixed entity, signs it opaque, wraps
// the DER, and then encrypts that whole wrapped text as the envelope's content.
std::string BareFinish(const std::string& attachment) {
  const Fixtures& f = Fixtures::Get();
  GMimeMultipart* multipart = g_mime_multipart_new_with_subtype("mixed");
  GMimePart* text = Leaf("text", "plain", kText, GMIME_CONTENT_ENCODING_7BIT, nullptr);
  GMimePart* file = Leaf("application", "octet-stream", attachment, GMIME_CONTENT_ENCODING_BASE64,
                         "claim.bin");
  g_mime_multipart_add(multipart, GMIME_OBJECT(text));
  g_mime_multipart_add(multipart, GMIME_OBJECT(file));
  const std::string entity = Write(GMIME_OBJECT(multipart));
  g_object_unref(text);
  g_object_unref(file);
  g_object_unref(multipart);

  // Carries the intermediate into the signature, so a verifier that trusts only the root can build
  // the chain. sk_X509_free releases the stack but not the certificates in it.
  STACK_OF(X509)* extra = sk_X509_new_null();
  sk_X509_push(extra, f.intermediate.cert.get());
  BIO* in = BIO_new_mem_buf(entity.data(), static_cast<int>(entity.size()));
  // No PKCS7_DETACHED flag, so the content is embedded (opaque). PKCS7_BINARY keeps the CRLF bytes
  // untranslated.
  PKCS7* signed_data = PKCS7_sign(f.user.cert.get(), f.user.key, extra, in, PKCS7_BINARY);
  BIO_free(in);
  sk_X509_free(extra);
  const std::string signed_text = Wrapper("signed-data", Der(signed_data));
  PKCS7_free(signed_data);

  STACK_OF(X509)* recipients = sk_X509_new_null();
  sk_X509_push(recipients, f.user.cert.get());
  in = BIO_new_mem_buf(signed_text.data(), static_cast<int>(signed_text.size()));
  // Encrypted for the same certificate the library side envelopes to, so both results need the
  // same key to open.
  PKCS7* enveloped = PKCS7_encrypt(recipients, in, EVP_des_ede3_cbc(), PKCS7_BINARY);
  BIO_free(in);
  sk_X509_free(recipients);
  std::string result = Wrapper("enveloped-data", Der(enveloped));
  PKCS7_free(enveloped);
  return result;
}

// Parses a single entity from the start of the text. The caller owns the returned object.
GMimeObject* Parse(const std::string& text) {
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeObject* object = g_mime_parser_construct_part(parser, nullptr);
  g_object_unref(parser);
  g_object_unref(stream);
  return object;
}

// Writing through the data wrapper undoes the transfer encoding, so the result is the decoded
// bytes, such as the DER of a p7m part.
std::string Content(GMimePart* part) {
  GMimeStream* out = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(part), out);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
  std::string data(reinterpret_cast<const char*>(bytes->data), bytes->len);
  g_object_unref(out);
  return data;
}

// der stays alive while d2i_PKCS7 reads it. The function advances p, not the string.
PKCS7* Pkcs7Of(const std::string& text) {
  GMimeObject* part = Parse(text);
  const std::string der = Content(GMIME_PART(part));
  g_object_unref(part);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  return d2i_PKCS7(nullptr, &p, static_cast<long>(der.size()));
}

// The pointer refers into the BIO's own buffer, so the copy must be made before the BIO is freed.
std::string Drain(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(length));
}

// Opens the envelope with the user's key, then verifies the inner signature against a store
// holding only the root. The intermediate comes from the certificates embedded by BareFinish.
size_t BareDecode(const std::string& text) {
  const Fixtures& f = Fixtures::Get();
  PKCS7* enveloped = Pkcs7Of(text);
  BIO* plain = BIO_new(BIO_s_mem());
  PKCS7_decrypt(enveloped, f.user.key, f.user.cert.get(), plain, PKCS7_BINARY);
  PKCS7_free(enveloped);
  const std::string signed_text = Drain(plain);
  BIO_free(plain);

  PKCS7* signed_data = Pkcs7Of(signed_text);
  X509_STORE* roots = X509_STORE_new();
  X509_STORE_add_cert(roots, f.root.cert.get());
  BIO* content = BIO_new(BIO_s_mem());
  // Null signer and extra-certificate arguments leave OpenSSL to take both from the signature. The
  // verified content is written into the content BIO.
  const int verified = PKCS7_verify(signed_data, nullptr, roots, nullptr, content,
                                    PKCS7_BINARY);
  X509_STORE_free(roots);
  PKCS7_free(signed_data);
  const std::string entity = Drain(content);
  BIO_free(content);
  // Aborts only after all OpenSSL objects are freed. A failed verification stops the run rather
  // than report a time for work that did not succeed.
  if (verified != 1) std::abort();

  GMimeObject* top = Parse(entity);
  size_t total = 0;
  // The cast relies on the signed entity being the multipart/mixed written by BareFinish. The
  // summed part sizes become the return value, which keeps the decoding from being optimized away.
  GMimeMultipart* multipart = GMIME_MULTIPART(top);
  for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
    total += Content(GMIME_PART(g_mime_multipart_get_part(multipart, i))).size();
  }
  g_object_unref(top);
  return total;
}

// The same message is finished on every iteration. Store creation and the PKCS#12 import happen in
// Library's constructor and are not timed.
void FinishSignedEnveloped(benchmark::State& state) {
  Library library;
  const std::string attachment = Attachment();
  Sides sides;
  for (auto _ : state) {
    sides.Run(
        [&] {
          VorRefResult finished = library.store->MimeFinish(library.message.get());
          benchmark::DoNotOptimize(finished->data().size());
        },
        [&] { benchmark::DoNotOptimize(BareFinish(attachment).size()); });
  }
  sides.Report(state);
}
BENCHMARK(FinishSignedEnveloped)->Unit(benchmark::kMillisecond)->Iterations(20);

// Each side decodes the output of its own finish. The library's text is made once and the bare
// text once, both before timing starts. text refers into finished's buffer, so finished must
// outlive the loop.
void DecodeSignedEnveloped(benchmark::State& state) {
  Library library;
  VorRefResult finished = library.store->MimeFinish(library.message.get());
  const SecureBuffer& text = finished->data();
  const std::string bare_text = BareFinish(Attachment());
  Sides sides;
  // Stays true only while every iteration decodes two parts and one signature. It is checked once
  // after the loop instead of per iteration.
  bool whole = true;
  for (auto _ : state) {
    sides.Run(
        [&] {
          VorRefResult decoded =
              library.store->MimeDecode(text.data(), static_cast<int32_t>(text.size()));
          const auto* message = static_cast<VorMimeMessage*>(decoded->mime_message());
          whole = whole && message->parts()->count() == 2 && message->signatures()->count() == 1;
        },
        [&] { benchmark::DoNotOptimize(BareDecode(bare_text)); });
  }
  // The counters are still reported after SkipWithError, but the run is marked as failed.
  if (!whole) state.SkipWithError("the decoded message is not the one finished");
  sides.Report(state);
}
BENCHMARK(DecodeSignedEnveloped)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

// GMime is initialised before any benchmark runs, because both the bare side and CrlfOptions call
// into it.
int main(int argc, char** argv) {
  g_mime_init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
