package vor.claimsim;

import java.time.DateTimeException;
import java.time.LocalDate;
import java.util.Locale;
import java.util.Set;

/**
 * The format an element value must have. A rule checks a non-empty value and answers OK or the
 * validation code; it may also normalise the value (indicators and codes are kept in upper case).
 * Empty values are never checked here: setting an element to an empty text clears it.
 */
abstract class ElementRule {
  /** OK when the value is acceptable, else the validation code. */
  abstract Result check(String value);

  /** The stored form of an accepted value. */
  String normalise(String value) {
    return value;
  }

  /** A free text of at most maxLength characters without control characters. */
  static ElementRule text(int maxLength) {
    return new ElementRule() {
      @Override
      Result check(String value) {
        if (value.length() > maxLength) {
          return Result.VALUE_TOO_LONG;
        }
        for (int i = 0; i < value.length(); i++) {
          if (Character.isISOControl(value.charAt(i))) {
            return Result.TEXT_INVALID;
          }
        }
        return Result.OK;
      }
    };
  }

  /** A value of a fixed shape, at most maxLength characters. */
  static ElementRule shaped(TextShape shape, int maxLength, Result failure) {
    return new ElementRule() {
      @Override
      Result check(String value) {
        if (value.length() > maxLength) {
          return Result.VALUE_TOO_LONG;
        }
        return shape.matches(value) ? Result.OK : failure;
      }
    };
  }

  /** One of a fixed set of codes, compared without regard to case and stored in upper case. */
  static ElementRule codes(String... allowed) {
    Set<String> set = Set.of(allowed);
    return new ElementRule() {
      @Override
      Result check(String value) {
        return set.contains(value.toUpperCase(Locale.ROOT)) ? Result.OK : Result.CODE_INVALID;
      }

      @Override
      String normalise(String value) {
        return value.toUpperCase(Locale.ROOT);
      }
    };
  }

  /** A whole decimal number from min to max, written without sign. */
  static ElementRule number(int min, int max) {
    return new ElementRule() {
      @Override
      Result check(String value) {
        if (!TextShape.NUMBER.matches(value)) {
          return Result.NUMBER_INVALID;
        }
        int n = Integer.parseInt(value);
        return n >= min && n <= max ? Result.OK : Result.NUMBER_INVALID;
      }
    };
  }

  /** A calendar date written ddmmyyyy, years 1900 to 2099. */
  static final ElementRule DATE = new ElementRule() {
    @Override
    Result check(String value) {
      return parseDate(value) != null ? Result.OK : Result.DATE_INVALID;
    }
  };

  /** A time of day written hhmm or hhmmss. */
  static final ElementRule TIME = new ElementRule() {
    @Override
    Result check(String value) {
      if (!TextShape.TIME.matches(value)) {
        return Result.TIME_INVALID;
      }
      int hours = Integer.parseInt(value.substring(0, 2));
      int minutes = Integer.parseInt(value.substring(2, 4));
      int seconds = value.length() == 6 ? Integer.parseInt(value.substring(4, 6)) : 0;
      return hours < 24 && minutes < 60 && seconds < 60 ? Result.OK : Result.TIME_INVALID;
    }
  };

  static final ElementRule AMOUNT = shaped(TextShape.AMOUNT, 8, Result.AMOUNT_INVALID);
  static final ElementRule PROVIDER_NUMBER =
      shaped(TextShape.PROVIDER_NUMBER, 8, Result.PROVIDER_NUMBER_INVALID);
  static final ElementRule CARD_NUMBER =
      shaped(TextShape.CARD_NUMBER, 11, Result.CARD_NUMBER_INVALID);
  static final ElementRule ITEM_NUMBER =
      shaped(TextShape.ITEM_NUMBER, 5, Result.ITEM_NUMBER_INVALID);
  static final ElementRule PERSON_NAME = shaped(TextShape.PERSON_NAME, 40, Result.NAME_INVALID);
  static final ElementRule REFERENCE_NUMBER =
      shaped(TextShape.REFERENCE_NUMBER, 1, Result.REFERENCE_NUMBER_INVALID);
  static final ElementRule INDICATOR = new ElementRule() {
    @Override
    Result check(String value) {
      return value.equalsIgnoreCase("Y") || value.equalsIgnoreCase("N") ? Result.OK
                                                                        : Result.INDICATOR_INVALID;
    }

    @Override
    String normalise(String value) {
      return value.toUpperCase(Locale.ROOT);
    }
  };

  /** The date of a ddmmyyyy text, or null when it is not a valid date. */
  static LocalDate parseDate(String value) {
    if (!TextShape.DATE.matches(value)) {
      return null;
    }
    int day = Integer.parseInt(value.substring(0, 2));
    int month = Integer.parseInt(value.substring(2, 4));
    int year = Integer.parseInt(value.substring(4, 8));
    if (year < 1900 || year > 2099) {
      return null;
    }
    try {
      return LocalDate.of(year, month, day);
    } catch (DateTimeException e) {
      return null;
    }
  }
}
