// The frame around every piece of work that talks to Java: attaches the calling thread to the
// process's Java runtime (when it is not attached already), opens a local reference frame,
// links the String/Vector members into a fresh call context, and undoes all of it afterwards.
//
// A thread that was attached when the frame began stays attached after it; only a thread the
// frame attached is detached again. Every local reference made inside the frame is released
// when it finishes, so nothing Java-side outlives a call even on a long-lived attached thread.
// A Java exception that this call leaves pending is described and cleared, never left to the
// host. An exception the host already had pending on an attached thread is set aside when the
// frame begins (with a log line) and pending again when it finishes: the call runs without it
// and neither clears it nor reports it as its own.
//
// One frame belongs to one thread and one call; it is not shared.
#ifndef LODGELINE_ATTACH_FRAME_H_
#define LODGELINE_ATTACH_FRAME_H_

#include <jni.h>

namespace lodgeline {

// What one call needs from Java, on the calling thread.
struct CallContext {
  JNIEnv* env = nullptr;
  // Whether input and output values may be written to the log.
  bool log_values = true;
  jclass string_class = nullptr;
  jmethodID string_ctor = nullptr;       // String(byte[])
  jmethodID string_get_bytes = nullptr;  // byte[] getBytes()
  jclass vector_class = nullptr;
  jmethodID vector_ctor = nullptr;  // Vector()
  jmethodID vector_size = nullptr;
  jmethodID vector_element_at = nullptr;
  // The runtime's default character set is UTF-8: texts going to Java must be valid UTF-8.
  bool utf8_texts = true;
};

class AttachFrame {
 public:
  enum class Kind {
    kCall,     // every operation: needs a load, links String/Vector
    kInlined,  // the load-time Throwable link: no load check, no String/Vector link
  };

  // Steps 1-3 of the frame; status() tells whether the work may run.
  AttachFrame(const char* tag, bool log_values = true, Kind kind = Kind::kCall);
  // Finishes a frame whose Finish() was not called (its result is then lost).
  ~AttachFrame();
  AttachFrame(const AttachFrame&) = delete;
  AttachFrame& operator=(const AttachFrame&) = delete;

  // 0 when attached; else 1003 (not loaded) or 1001 (attach refused).
  int status() const { return status_; }
  CallContext& context() { return context_; }
  JNIEnv* env() const { return context_.env; }

  // Leaves the frame and returns `result`, or 1001 when the detach is refused.
  // Call once, only when status() was 0.
  int Finish(int result);

 private:
  // Makes the host's set-aside exception pending again; called once this call's own
  // exceptions are cleared.
  void RestoreHostException(JNIEnv* env);

  const char* tag_;
  Kind kind_;
  jthrowable host_exception_ = nullptr;  // global reference while set aside
  int status_ = 0;
  bool attached_here_ = false;
  bool finished_ = true;
  CallContext context_;
};

}  // namespace lodgeline

#endif  // LODGELINE_ATTACH_FRAME_H_
