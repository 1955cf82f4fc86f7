package vor.claimsim;

/**
 * A failure inside the client that ends the current operation with a result code. Thrown by the
 * model and caught by the dispatcher, which answers the code; it never leaves the client.
 */
final class ClientException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  private final Result result;

  ClientException(Result result) {
    super(result.text(), null, false, false);
    this.result = result;
  }

  Result result() {
    return result;
  }

  /** Throws when the check failed (anything but OK). */
  static void check(Result result) {
    if (result != Result.OK) {
      throw new ClientException(result);
    }
  }
}
