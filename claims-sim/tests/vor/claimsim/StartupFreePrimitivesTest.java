package vor.claimsim;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;

import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.time.Instant;
import java.time.ZoneId;
import java.time.ZonedDateTime;
import java.time.format.DateTimeFormatter;
import java.util.HexFormat;
import java.util.Random;
import java.util.TimeZone;
import javax.crypto.Mac;
import javax.crypto.spec.SecretKeySpec;
import org.junit.Test;

/**
 * The client's own SHA-256, HMAC-SHA256 and local clock (kept off the runtime's security
 * providers and java.time for start-up time) against the runtime's implementations and the
 * published test vectors.
 */
public class StartupFreePrimitivesTest {
  private static final HexFormat HEX = HexFormat.of();

  @Test
  public void sha256MatchesPublishedVectors() {
    String[][] vectors = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
          "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (String[] vector : vectors) {
      assertEquals(vector[0], vector[1], HEX.formatHex(Sha256.digest(vector[0])));
    }
    byte[] million = new byte[1_000_000];
    java.util.Arrays.fill(million, (byte) 'a');
    assertEquals("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
        HEX.formatHex(Sha256.digest(million)));
  }

  /** Every length around the block and padding boundaries, in one part and split in two. */
  @Test
  public void sha256MatchesTheRuntimeForEveryBoundaryLength() throws Exception {
    Random random = new Random(7);
    MessageDigest reference = MessageDigest.getInstance("SHA-256");
    for (int length = 0; length <= 300; length++) {
      byte[] data = new byte[length];
      random.nextBytes(data);
      byte[] expected = reference.digest(data);
      assertArrayEquals("length " + length, expected, Sha256.digest(data));
      int cut = length / 3;
      byte[] head = java.util.Arrays.copyOfRange(data, 0, cut);
      byte[] tail = java.util.Arrays.copyOfRange(data, cut, length);
      assertArrayEquals("length " + length + " in two parts", expected, Sha256.digest(head, tail));
    }
  }

  @Test
  public void hmacMatchesRfc4231AndTheRuntime() throws Exception {
    // RFC 4231 test cases 1, 2 and 6 (a key longer than a block).
    byte[] key1 = new byte[20];
    java.util.Arrays.fill(key1, (byte) 0x0b);
    assertEquals("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
        HEX.formatHex(Sha256.hmac(key1, "Hi There".getBytes(StandardCharsets.US_ASCII))));
    assertEquals("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
        HEX.formatHex(Sha256.hmac("Jefe".getBytes(StandardCharsets.US_ASCII),
            "what do ya want for nothing?".getBytes(StandardCharsets.US_ASCII))));
    byte[] key6 = new byte[131];
    java.util.Arrays.fill(key6, (byte) 0xaa);
    assertEquals("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
        HEX.formatHex(Sha256.hmac(key6, "Test Using Larger Than Block-Size Key - Hash Key First"
            .getBytes(StandardCharsets.US_ASCII))));

    Random random = new Random(11);
    Mac reference = Mac.getInstance("HmacSHA256");
    for (int keyLength : new int[] {1, 32, 63, 64, 65, 200}) {
      for (int length : new int[] {0, 1, 55, 56, 64, 1000}) {
        byte[] key = new byte[keyLength];
        byte[] data = new byte[length];
        random.nextBytes(key);
        random.nextBytes(data);
        reference.init(new SecretKeySpec(key, "HmacSHA256"));
        assertArrayEquals(keyLength + "/" + length, reference.doFinal(data), Sha256.hmac(key, data));
      }
    }
  }

  /** Each shape against the regular expression it stands for, on random and chosen texts. */
  @Test
  public void textShapesMatchTheirRegularExpressions() {
    Object[][] shapes = {
      {TextShape.AMOUNT, "[0-9]{1,8}"},
      {TextShape.PROVIDER_NUMBER, "[0-9]{6}[0-9A-Za-z]{1,2}"},
      {TextShape.CARD_NUMBER, "[0-9]{10,11}"},
      {TextShape.ITEM_NUMBER, "[0-9]{1,5}"},
      {TextShape.PERSON_NAME, "[\\p{L}' -]+"},
      {TextShape.REFERENCE_NUMBER, "[1-9]"},
      {TextShape.DATE, "[0-9]{8}"},
      {TextShape.TIME, "[0-9]{4}([0-9]{2})?"},
      {TextShape.ROOT_ID, "[0-9A-Za-z]{1,8}"},
      {TextShape.VOUCHER_ID, "0[1-9]|[1-9][0-9]"},
      {TextShape.SERVICE_ID, "[0-9A-Za-z]{1,4}"},
      {TextShape.PATH_TYPE, "[A-Za-z0-9_]{1,32}"},
      {TextShape.EQUIPMENT_ID, "[0-9A-Za-z]{1,5}"},
      {TextShape.NUMBER, "[0-9]{1,9}"},
    };
    String[] pieces = {"0", "1", "9", "5", "a", "Z", "_", "'", " ", "-", "\u00e9", "\u00df",
        "\u0416", "\ud801\udc00" /* a letter outside the BMP */, "\ud83d\ude00" /* not a letter */,
        "\u0660" /* an Arabic-Indic digit */, "/", ".", "\t", "\ud801" /* a lone surrogate */};
    String[] chosen = {"", "00", "01", "10", "99", "2447781L", "244778", "2447781LX", "O'Neil-Smith",
        "Mary Ann", "1015", "101500", "10150", "12122026", "0000000000", "123456789012"};
    Random random = new Random(5);
    for (Object[] row : shapes) {
      TextShape shape = (TextShape) row[0];
      java.util.regex.Pattern regex = java.util.regex.Pattern.compile((String) row[1]);
      java.util.List<String> texts = new java.util.ArrayList<>(java.util.List.of(chosen));
      for (int i = 0; i < 4000; i++) {
        StringBuilder text = new StringBuilder();
        int length = random.nextInt(13);
        boolean digitsOnly = random.nextBoolean();
        for (int k = 0; k < length; k++) {
          text.append(digitsOnly ? pieces[random.nextInt(4)] : pieces[random.nextInt(pieces.length)]);
        }
        texts.add(text.toString());
      }
      for (String text : texts) {
        assertEquals(shape + " \"" + text + "\"", regex.matcher(text).matches(), shape.matches(text));
      }
    }
  }

  /** Instants across leap days, century rules, year ends, zone offsets and pre-1970 dates. */
  @Test
  public void localClockMatchesJavaTime() {
    DateTimeFormatter date = DateTimeFormatter.ofPattern("ddMMyyyy");
    DateTimeFormatter time = DateTimeFormatter.ofPattern("HHmmss");
    String[] zones = {"UTC", "Australia/Sydney", "America/St_Johns", "Pacific/Kiritimati",
        "Pacific/Pago_Pago", "Asia/Kathmandu"};
    long[] fixed = {
      Instant.parse("2000-02-29T23:59:59Z").toEpochMilli(),
      Instant.parse("1900-03-01T00:00:00Z").toEpochMilli(),
      Instant.parse("2100-02-28T12:00:00Z").toEpochMilli(),
      Instant.parse("2026-12-31T13:30:00Z").toEpochMilli(),
      Instant.parse("1969-12-31T23:59:59.999Z").toEpochMilli(),
      Instant.parse("9999-12-31T00:00:00Z").toEpochMilli(),
    };
    Random random = new Random(3);
    for (String zoneName : zones) {
      TimeZone zone = TimeZone.getTimeZone(zoneName);
      ZoneId id = ZoneId.of(zoneName);
      for (int i = 0; i < fixed.length + 2000; i++) {
        long millis = i < fixed.length ? fixed[i]
            : Instant.parse("1901-01-01T00:00:00Z").toEpochMilli()
                + (long) (random.nextDouble() * 6.3e12);  // up to about 2100
        ZonedDateTime expected = Instant.ofEpochMilli(millis).atZone(id);
        LocalClock clock = LocalClock.at(millis, zone);
        String where = zoneName + " " + Instant.ofEpochMilli(millis);
        assertEquals(where, expected.format(date), clock.date());
        assertEquals(where, expected.format(time), clock.time());
      }
    }
  }
}
