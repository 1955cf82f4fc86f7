package vor.claimsim;

import java.nio.charset.StandardCharsets;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.Map;

/**
 * A signed message: header lines "Name=Value" after a first line naming the format, a blank
 * line, then a body in the content text form. unloadContent answers one; every outbox file is
 * one. Header values are escaped like content values.
 */
final class Envelope {
  static final String MAGIC = "LODGELINE-SIM MESSAGE 1";

  private final Map<String, String> headers = new LinkedHashMap<>();
  private final String body;

  Envelope(String body) {
    this.body = body;
  }

  Envelope header(String name, String value) {
    headers.put(name, value);
    return this;
  }

  String header(String name) {
    return headers.getOrDefault(name, "");
  }

  Map<String, String> headers() {
    return Collections.unmodifiableMap(headers);
  }

  String body() {
    return body;
  }

  String render() {
    StringBuilder out = new StringBuilder(MAGIC).append('\n');
    for (Map.Entry<String, String> e : headers.entrySet()) {
      out.append(e.getKey()).append('=').append(ContentText.escape(e.getValue())).append('\n');
    }
    return out.append('\n').append(body).toString();
  }

  /** Size of the rendered message in bytes (UTF-8). */
  int size() {
    return render().getBytes(StandardCharsets.UTF_8).length;
  }

  static boolean looksLikeEnvelope(String text) {
    return text.startsWith(MAGIC + "\n") || text.startsWith(MAGIC + "\r\n");
  }

  /** The body of a rendered message, or the text itself when it is not one. */
  static String bodyOf(String text, Result invalid) {
    return looksLikeEnvelope(text) ? parse(text, invalid).body() : text;
  }

  /** Reads a rendered message; throws the given code when it is not one. */
  static Envelope parse(String text, Result invalid) {
    if (!looksLikeEnvelope(text)) {
      throw new ClientException(invalid);
    }
    String normalised = text.replace("\r\n", "\n");
    int end = normalised.indexOf("\n\n");
    if (end < 0) {
      throw new ClientException(invalid);
    }
    Envelope envelope = new Envelope(normalised.substring(end + 2));
    String[] lines = normalised.substring(MAGIC.length() + 1, end).split("\n");
    for (String line : lines) {
      if (line.isEmpty()) {
        continue;
      }
      int equals = line.indexOf('=');
      if (equals <= 0) {
        throw new ClientException(invalid);
      }
      envelope.header(
          line.substring(0, equals), ContentText.unescape(line.substring(equals + 1), invalid));
    }
    return envelope;
  }
}
