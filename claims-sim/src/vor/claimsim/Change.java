package vor.claimsim;

/**
 * A change that the set, clear and condition operations make to one object of a claim or of
 * the content: the areas check that the object may still change, apply it, and mark the work
 * edited only when it succeeded.
 */
enum Change {
  /** setElement(first = name, second = value). */
  SET_ELEMENT,
  /** clearElement(first = name). */
  CLEAR_ELEMENT,
  /** setCondition(first = condition). */
  SET_CONDITION;

  void apply(BusinessObject target, String first, String second) {
    switch (this) {
      case SET_ELEMENT:
        target.setElement(first, second);
        break;
      case CLEAR_ELEMENT:
        target.clearElement(first);
        break;
      case SET_CONDITION:
        target.setCondition(first);
        break;
    }
  }
}
