package vor.claimsim;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import kvx.vor.manager.Manager;

/**
 * The agency's side of the outbox: opens the S/MIME messages the client writes ("<id>.eml")
 * with the agency's encryption key and checks the practice's signature against the agency's
 * root, through the PKI library. Holds a throw-away store (in a private temporary folder) with
 * the agency's key and the trusted roots; close() removes it. Not thread safe.
 *
 * <p>Command line (a test tool):
 * {@code java -cp ... vor.claimsim.AgencyDesk <agency-crypt.p12> <root.pem> <message>...}
 * with the PKCS#12 pass phrase in the environment variable VOR_AGENCY_PASS. Prints the
 * transmission text of each message; exits 1 when one does not open or verify.
 */
public final class AgencyDesk implements AutoCloseable {
  /** What a message held: its transmission text and the subject of its signer. */
  public record Received(String text, String signer) {}

  /** A message the agency does not accept, with the reason. */
  public static final class Refused extends Exception {
    private static final long serialVersionUID = 1L;

    Refused(String reason) {
      super(reason);
    }
  }

  private final Path folder;
  private final long session;
  private final long store;

  public AgencyDesk(Path agencyP12, String passphrase, Path trust) throws IOException, Refused {
    folder = Files.createTempDirectory("agency-desk");
    long newSession = 0;
    long newStore = 0;
    boolean done = false;
    try {
      long result = Manager.createSession();
      newSession = Manager.getSession(result);
      Manager.release(result);
      // The store only lives while the desk does; its own pass phrase is never used again.
      result = Manager.createStore(newSession, folder.resolve("agency.vst").toString(),
          Long.toHexString(new java.security.SecureRandom().nextLong()));
      newStore = Manager.getStore(result);
      Manager.release(result);
      if (newStore == 0) throw new Refused("the agency's store could not be created");
      byte[] p12 = Files.readAllBytes(agencyP12);
      expect(Manager.importP12(newStore, p12, p12.length, passphrase), "agency key");
      for (byte[] der : CryptoStore.certificates(Files.readAllBytes(trust))) {
        expect(Manager.importCertificate(newStore, der, der.length), "trusted root");
      }
      done = true;
    } finally {
      if (!done) {
        Manager.release(newStore);
        Manager.release(newSession);
        removeFolder();
      }
    }
    session = newSession;
    store = newStore;
  }

  /**
   * Decrypts and verifies one message; answers its transmission text and signer. Refused when
   * it is not enveloped for the agency, carries no signature, or a signature or its certificate
   * check fails.
   */
  public Received receive(byte[] message) throws Refused {
    long result = Manager.mimeDecode(store, message, message.length);
    long decoded = 0;
    try {
      if (Manager.isCallSuccessful(result) != 1) {
        throw new Refused("not opened: " + Manager.getMessageText(result));
      }
      decoded = Manager.getMimeMessage(result);
      List<String> signers = signers(decoded);
      if (signers.isEmpty()) throw new Refused("the message carries no signature");
      StringBuilder text = new StringBuilder();
      long listed = Manager.listParts(decoded);
      long parts = Manager.getParts(listed);
      Manager.release(listed);
      List<Long> partHandles = elements(parts);
      int next = 0;
      try {
        for (; next < partHandles.size(); next++) {
          long part = partHandles.get(next);
          try {
            byte[] value = Manager.getValue(part);
            if (value != null) text.append(new String(value, StandardCharsets.UTF_8));
          } finally {
            Manager.release(part);
          }
        }
      } finally {
        releaseFrom(partHandles, next + 1);
        Manager.release(parts);
      }
      return new Received(text.toString(), signers.get(0));
    } finally {
      Manager.release(decoded);
      Manager.release(result);
    }
  }

  /** The signers' names; Refused when a signature's certificate checks (chain, validity) fail. */
  private static List<String> signers(long message) throws Refused {
    List<String> names = new ArrayList<>();
    long listed = Manager.listSignatures(message);
    long signatures = Manager.getSignatures(listed);
    Manager.release(listed);
    List<Long> signatureHandles = elements(signatures);
    int next = 0;
    try {
      for (; next < signatureHandles.size(); next++) {
        long signature = signatureHandles.get(next);
        try {
          long checked = Manager.listResults(signature);
          long results = Manager.getResults(checked);
          Manager.release(checked);
          String failure = null;
          for (long check : elements(results)) {
            String name = Manager.getName(check);
            // No CRL is published for the demonstration PKI: CRL checks do not refuse.
            if (failure == null && Manager.isCallSuccessful(check) != 1 && name != null
                && !name.startsWith("CRL")) {
              failure = "signature check " + name + " failed: " + Manager.getMessageText(check);
            }
            Manager.release(check);
          }
          Manager.release(results);
          if (failure != null) throw new Refused(failure);
          names.add(String.valueOf(Manager.getName(signature)));
        } finally {
          Manager.release(signature);
        }
      }
    } finally {
      releaseFrom(signatureHandles, next + 1);  // those a refusal left unvisited
      Manager.release(signatures);
    }
    return names;
  }

  /** Releases the handles of {@code handles} from index {@code from} on. */
  private static void releaseFrom(List<Long> handles, int from) {
    for (int i = from; i < handles.size(); i++) Manager.release(handles.get(i));
  }

  private static List<Long> elements(long list) {
    List<Long> out = new ArrayList<>();
    if (list == 0) return out;
    long iterator = Manager.getIterator(list);
    while (Manager.hasNext(iterator) == 1) out.add(Manager.next(iterator));
    Manager.release(iterator);
    return out;
  }

  private static void expect(long result, String what) throws Refused {
    try {
      if (Manager.isCallSuccessful(result) != 1) {
        throw new Refused(what + " not imported: " + Manager.getMessageText(result));
      }
    } finally {
      Manager.release(result);
    }
  }

  @Override
  public void close() {
    Manager.release(store);
    Manager.release(session);
    removeFolder();
  }

  private void removeFolder() {
    try (var files = Files.list(folder)) {
      for (Path file : (Iterable<Path>) files::iterator) Files.deleteIfExists(file);
      Files.deleteIfExists(folder);
    } catch (IOException e) {
      // A temporary folder left behind holds no secret of the practice.
    }
  }

  public static void main(String[] args) {
    if (args.length < 3 || System.getenv("VOR_AGENCY_PASS") == null) {
      System.err.println("usage: VOR_AGENCY_PASS=... AgencyDesk <agency-crypt.p12> <root.pem> <message>...");
      System.exit(2);
    }
    int status = 0;
    try (AgencyDesk desk =
        new AgencyDesk(Path.of(args[0]), System.getenv("VOR_AGENCY_PASS"), Path.of(args[1]))) {
      for (int i = 2; i < args.length; ++i) {
        try {
          Received received = desk.receive(Files.readAllBytes(Path.of(args[i])));
          System.out.println(args[i] + ": signature verified, signed by " + received.signer());
          System.out.print(received.text());
        } catch (Refused e) {
          System.out.println(args[i] + ": refused: " + e.getMessage());
          status = 1;
        }
      }
    } catch (IOException | Refused e) {
      System.err.println("agency desk: " + e.getMessage());
      status = 1;
    }
    System.exit(status);
  }
}
