package vor.claimsim;

import java.util.TimeZone;

/**
 * The local date and time of an instant as the fixed-width texts transmissions carry
 * ("ddMMyyyy", "HHmmss"), in the runtime's default time zone.
 *
 * <p>Computed from the zone's offset with the proleptic Gregorian calendar rather than with
 * java.time: in a fresh runtime, java.time's zone rules and pattern formatters cost about 30 ms
 * on first use (the zone offset alone about 7 ms), and every claim process is a fresh runtime.
 * Stateless and thread safe.
 */
final class LocalClock {
  private static final long MILLIS_PER_DAY = 86_400_000L;

  private final int year;
  private final int month;
  private final int day;
  private final int secondOfDay;

  private LocalClock(long epochMillis, TimeZone zone) {
    long local = epochMillis + zone.getOffset(epochMillis);
    long days = Math.floorDiv(local, MILLIS_PER_DAY);
    secondOfDay = (int) (Math.floorMod(local, MILLIS_PER_DAY) / 1000);
    // Days since 1970-01-01 to a civil date (era-based algorithm, exact for every long day).
    long shifted = days + 719_468;
    long era = Math.floorDiv(shifted, 146_097);
    long dayOfEra = shifted - era * 146_097;
    long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36_524 - dayOfEra / 146_096) / 365;
    long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    long monthIndex = (5 * dayOfYear + 2) / 153;  // 0 = March
    day = (int) (dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = (int) (monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = (int) (yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  }

  /** Now, in the default time zone. */
  static LocalClock now() {
    return at(System.currentTimeMillis(), TimeZone.getDefault());
  }

  static LocalClock at(long epochMillis, TimeZone zone) {
    return new LocalClock(epochMillis, zone);
  }

  /** "ddMMyyyy" (years 0 to 9999). */
  String date() {
    StringBuilder text = new StringBuilder(8);
    pad(text, day, 2);
    pad(text, month, 2);
    pad(text, year, 4);
    return text.toString();
  }

  /** "HHmmss". */
  String time() {
    StringBuilder text = new StringBuilder(6);
    pad(text, secondOfDay / 3600, 2);
    pad(text, secondOfDay / 60 % 60, 2);
    pad(text, secondOfDay % 60, 2);
    return text.toString();
  }

  /**
   * {@code prefix} and a non-negative number with leading zeros to at least {@code width}
   * digits ("LS0000000042", "01", "S001"): the fixed-width numbers of ids and of dates.
   */
  static String padded(String prefix, long value, int width) {
    StringBuilder text = new StringBuilder(prefix);
    pad(text, value, width);
    return text.toString();
  }

  private static void pad(StringBuilder text, long value, int width) {
    String digits = Long.toString(value);
    for (int i = digits.length(); i < width; i++) text.append('0');
    text.append(digits);
  }
}
