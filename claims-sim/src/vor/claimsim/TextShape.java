package vor.claimsim;

/**
 * The fixed shapes of element values, object ids and path types, checked by hand rather than
 * with java.util.regex: a fresh runtime's first character class builds its predicates as lambda
 * classes, about 10 ms that every claim process would pay before its first element.
 */
enum TextShape {
  /** [0-9]{1,8} */
  AMOUNT,
  /** [0-9]{6}[0-9A-Za-z]{1,2} */
  PROVIDER_NUMBER,
  /** [0-9]{10,11} */
  CARD_NUMBER,
  /** [0-9]{1,5} */
  ITEM_NUMBER,
  /** [\p{L}' -]+ (letters of any script, apostrophe, blank, hyphen) */
  PERSON_NAME,
  /** [1-9] */
  REFERENCE_NUMBER,
  /** [0-9]{8} */
  DATE,
  /** [0-9]{4}([0-9]{2})? */
  TIME,
  /** [0-9A-Za-z]{1,8} */
  ROOT_ID,
  /** 0[1-9]|[1-9][0-9] */
  VOUCHER_ID,
  /** [0-9A-Za-z]{1,4} */
  SERVICE_ID,
  /** [A-Za-z0-9_]{1,32} */
  PATH_TYPE,
  /** [0-9A-Za-z]{1,5} */
  EQUIPMENT_ID,
  /** [0-9]{1,9} (a whole number that fits an int) */
  NUMBER;

  boolean matches(String text) {
    int length = text.length();
    switch (this) {
      case AMOUNT:
        return digits(text, 0, length) && length >= 1 && length <= 8;
      case PROVIDER_NUMBER:
        return (length == 7 || length == 8) && digits(text, 0, 6) && alphanumeric(text, 6, length);
      case CARD_NUMBER:
        return (length == 10 || length == 11) && digits(text, 0, length);
      case ITEM_NUMBER:
        return length >= 1 && length <= 5 && digits(text, 0, length);
      case PERSON_NAME:
        return length >= 1 && nameCharacters(text);
      case REFERENCE_NUMBER:
        return length == 1 && text.charAt(0) >= '1' && text.charAt(0) <= '9';
      case DATE:
        return length == 8 && digits(text, 0, 8);
      case TIME:
        return (length == 4 || length == 6) && digits(text, 0, length);
      case ROOT_ID:
        return length >= 1 && length <= 8 && alphanumeric(text, 0, length);
      case VOUCHER_ID:
        return length == 2 && digits(text, 0, 2) && !text.equals("00");
      case SERVICE_ID:
        return length >= 1 && length <= 4 && alphanumeric(text, 0, length);
      case PATH_TYPE:
        return length >= 1 && length <= 32 && wordCharacters(text);
      case EQUIPMENT_ID:
        return length >= 1 && length <= 5 && alphanumeric(text, 0, length);
      case NUMBER:
        return length >= 1 && length <= 9 && digits(text, 0, length);
    }
    return false;
  }

  private static boolean isDigit(char c) {
    return c >= '0' && c <= '9';
  }

  private static boolean isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }

  private static boolean digits(String text, int from, int to) {
    for (int i = from; i < to; i++) {
      if (!isDigit(text.charAt(i))) return false;
    }
    return true;
  }

  private static boolean alphanumeric(String text, int from, int to) {
    for (int i = from; i < to; i++) {
      char c = text.charAt(i);
      if (!isDigit(c) && !isAsciiLetter(c)) return false;
    }
    return true;
  }

  private static boolean wordCharacters(String text) {
    for (int i = 0; i < text.length(); i++) {
      char c = text.charAt(i);
      if (!isDigit(c) && !isAsciiLetter(c) && c != '_') return false;
    }
    return true;
  }

  /** Letters by code point (as \p{L} reads them), apostrophes, blanks and hyphens. */
  private static boolean nameCharacters(String text) {
    for (int i = 0; i < text.length();) {
      int c = text.codePointAt(i);
      if (!Character.isLetter(c) && c != '\'' && c != ' ' && c != '-') return false;
      i += Character.charCount(c);
    }
    return true;
  }
}
