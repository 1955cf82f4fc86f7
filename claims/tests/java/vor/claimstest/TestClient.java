package vor.claimstest;

import java.util.Set;
import java.util.Vector;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Claims client used only by the tests of the claims C interface. It answers every call in a
 * way a test can predict and can be told, per session, how to answer the next call: throw,
 * answer a code, leave the output vector short, return long values, lists, or elements that
 * are not strings. All state is shared by every instance and safe to use from many threads.
 *
 * <p>Directives are set with setSessionElement(session, "TestNext", directive) and apply to
 * the next call of that session only:
 *
 * <ul>
 *   <li>throw: raise an IllegalArgumentException
 *   <li>code:N: answer N (after putting a decoy element into the vector)
 *   <li>empty: answer 0 and add nothing
 *   <li>out:TEXT: add TEXT
 *   <li>long:N: add a text of N letters x
 *   <li>list:A,BC: add A and BC ("list:" adds nothing)
 *   <li>nonstring / nullelem: add an Integer / a null element
 *   <li>probe: answer 7000 + 100 when a vector was given + 50 when the input array is not
 *       typed String[] + the number of inputs
 * </ul>
 *
 * Without a directive a call with an output adds "name(input1,input2,...)", authorise calls add
 * "1234" and getErrorText adds "Test error text for code N".
 */
public final class TestClient {
  public static final int UNKNOWN_SESSION = 5002;

  private static final TestClient INSTANCE = new TestClient();

  private final AtomicInteger nextSession = new AtomicInteger(10000);
  private final Set<Integer> sessions = ConcurrentHashMap.newKeySet();
  private final ConcurrentHashMap<Integer, String> nextDirective = new ConcurrentHashMap<>();
  private final ConcurrentHashMap<Integer, String> lastCall = new ConcurrentHashMap<>();
  private final ConcurrentHashMap<Integer, String> passphrases = new ConcurrentHashMap<>();
  private volatile String version = "test-client 1.0";
  private volatile int unloadAnswer = 0;
  private volatile boolean unloadThrows = false;

  public static TestClient shared() {
    return INSTANCE;
  }

  public String versionId() {
    String value = version;
    if ("throw".equals(value)) {
      throw new IllegalStateException("version refused for test");
    }
    return "null".equals(value) ? null : value;
  }

  public int createSession(String path, String passphrase) {
    if (path.equals("throw")) {
      throw new IllegalStateException("session refused for test");
    }
    if (path.startsWith("answer:")) {
      return Integer.parseInt(path.substring("answer:".length()));
    }
    int id = nextSession.getAndIncrement();
    sessions.add(id);
    passphrases.put(id, passphrase);
    return id;
  }

  public int destroySession(int session, int force) {
    String directive = nextDirective.remove(session);
    if ("throw".equals(directive)) {
      throw new IllegalStateException("destroy refused for test");
    }
    lastCall.put(session, "destroySessionLodgeline(" + session + "," + force + ")");
    return sessions.remove(session) ? 0 : UNKNOWN_SESSION;
  }

  public int unload() {
    if (unloadThrows) {
      unloadThrows = false;
      throw new IllegalStateException("unload refused for test");
    }
    int answer = unloadAnswer;
    unloadAnswer = 0;
    return answer;
  }

  public int invoke(int session, String name, Object[] inputs, Vector<Object> outputs) {
    String[] texts = new String[inputs.length];
    for (int i = 0; i < inputs.length; ++i) {
      texts[i] = (String) inputs[i];
    }
    if (isControl(name, texts)) {
      return control(session, name, texts, outputs);
    }
    lastCall.put(session, name + "(" + String.join(",", texts) + ")");
    String directive = nextDirective.remove(session);
    if (directive == null) {
      return answerNormally(name, texts, outputs);
    }
    return answerByDirective(directive, name, inputs, outputs);
  }

  private static boolean isControl(String name, String[] texts) {
    return (name.equals("setSessionElement") || name.equals("getSessionElement"))
        && texts.length > 0
        && texts[0].startsWith("Test");
  }

  private int control(int session, String name, String[] texts, Vector<Object> outputs) {
    String key = texts[0];
    if (name.equals("setSessionElement")) {
      String value = texts[1];
      switch (key) {
        case "TestNext":
          nextDirective.put(session, value);
          return 0;
        case "TestVersion":
          version = value;
          return 0;
        case "TestUnloadAnswer":
          unloadAnswer = Integer.parseInt(value);
          return 0;
        case "TestUnloadThrow":
          unloadThrows = Boolean.parseBoolean(value);
          return 0;
        default:
          return 7990;
      }
    }
    if (key.equals("TestLastCall")) {
      outputs.add(lastCall.getOrDefault(session, "(none)"));
      return 0;
    }
    if (key.startsWith("TestProperty:")) {
      outputs.add(System.getProperty(key.substring("TestProperty:".length()), "(unset)"));
      return 0;
    }
    if (key.startsWith("TestPassphraseIs:")) {
      String expected = key.substring("TestPassphraseIs:".length());
      outputs.add(expected.equals(passphrases.get(session)) ? "yes" : "no");
      return 0;
    }
    return 7991;
  }

  private static int answerNormally(String name, String[] texts, Vector<Object> outputs) {
    if (outputs == null) {
      return 0;
    }
    if (name.startsWith("authorise")) {
      outputs.add("1234");
    } else if (name.equals("getErrorText")) {
      outputs.add("Test error text for code " + texts[0]);
    } else {
      outputs.add(name + "(" + String.join(",", texts) + ")");
    }
    return 0;
  }

  private static int answerByDirective(
      String directive, String name, Object[] inputs, Vector<Object> outputs) {
    int colon = directive.indexOf(':');
    String verb = colon < 0 ? directive : directive.substring(0, colon);
    String argument = colon < 0 ? "" : directive.substring(colon + 1);
    switch (verb) {
      case "throw":
        throw new IllegalArgumentException("test client told to throw in " + name);
      case "code":
        if (outputs != null) {
          outputs.add("decoy that must not be copied");
        }
        return Integer.parseInt(argument);
      case "empty":
        return 0;
      case "out":
        outputs.add(argument);
        return 0;
      case "long":
        outputs.add("x".repeat(Integer.parseInt(argument)));
        return 0;
      case "list":
        if (!argument.isEmpty()) {
          for (String element : argument.split(",", -1)) {
            outputs.add(element);
          }
        }
        return 0;
      case "nonstring":
        outputs.add(Integer.valueOf(7));
        return 0;
      case "nullelem":
        outputs.add(null);
        return 0;
      case "probe":
        return 7000
            + (outputs == null ? 0 : 100)
            + (inputs.getClass() == String[].class ? 0 : 50)
            + inputs.length;
      default:
        return 7999;
    }
  }
}
