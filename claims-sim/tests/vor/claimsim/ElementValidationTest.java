package vor.claimsim;

import static org.junit.Assert.assertEquals;

import java.util.Arrays;
import java.util.Collection;
import org.junit.Before;
import org.junit.Test;
import org.junit.runner.RunWith;
import org.junit.runners.Parameterized;
import org.junit.runners.Parameterized.Parameters;

/**
 * Element values against their rules, on the PC claim, voucher "01" and service "A001" of a
 * fresh claim: the code answered, and that a refused value leaves the earlier value in place.
 */
@RunWith(Parameterized.class)
public class ElementValidationTest extends SessionTestBase {
  @Parameters(name = "{0} {1}={2} -> {3}")
  public static Collection<Object[]> cases() {
    return Arrays.asList(new Object[][] {
        {"claim", "DateOfLodgement", "29022028", Result.OK},
        {"claim", "DateOfLodgement", "29022027", Result.DATE_INVALID},
        {"claim", "DateOfLodgement", "31042026", Result.DATE_INVALID},
        {"claim", "DateOfLodgement", "12/12/2026", Result.DATE_INVALID},
        {"claim", "DateOfLodgement", "01011899", Result.DATE_INVALID},
        {"claim", "TimeOfLodgement", "235959", Result.OK},
        {"claim", "TimeOfLodgement", "2400", Result.TIME_INVALID},
        {"claim", "TimeOfLodgement", "12345", Result.TIME_INVALID},
        {"claim", "TimeOfLodgement", "126000", Result.TIME_INVALID},
        {"claim", "ServicingProviderNum", "2447781L", Result.OK},
        {"claim", "ServicingProviderNum", "24477A8B", Result.PROVIDER_NUMBER_INVALID},
        {"claim", "ServicingProviderNum", "12345", Result.PROVIDER_NUMBER_INVALID},
        {"claim", "ServicingProviderNum", "123456789", Result.VALUE_TOO_LONG},
        {"claim", "PatientSanvarCardNum", "29501234511", Result.OK},
        {"claim", "PatientSanvarCardNum", "295012345", Result.CARD_NUMBER_INVALID},
        {"claim", "PatientSanvarCardNum", "29501234a1", Result.CARD_NUMBER_INVALID},
        {"claim", "PatientReferenceNum", "0", Result.REFERENCE_NUMBER_INVALID},
        {"claim", "PatientFirstName", "Zoë Anne", Result.OK},
        {"claim", "PatientFirstName", "J0hn", Result.NAME_INVALID},
        {"claim", "PatientFamilyName", "x".repeat(41), Result.VALUE_TOO_LONG},
        {"claim", "AccountPaidInd", "y", Result.OK},
        {"claim", "AccountPaidInd", "X", Result.INDICATOR_INVALID},
        {"claim", "AccountReferenceId", "line\nbreak", Result.TEXT_INVALID},
        {"claim", "patientfirstname", "Ann", Result.OK},
        {"claim", "NoSuchElement", "1", Result.ELEMENT_UNKNOWN},
        {"claim", "ClaimId", "LS1", Result.ELEMENT_READ_ONLY},
        {"claim", "Status", "ASSESSED", Result.ELEMENT_READ_ONLY},
        {"voucher", "ReferralPeriodTypeCode", "s", Result.OK},
        {"voucher", "ReferralPeriodTypeCode", "X", Result.CODE_INVALID},
        {"voucher", "ItemNum", "23", Result.ELEMENT_UNKNOWN},
        {"service", "ItemNum", "123456", Result.VALUE_TOO_LONG},
        {"service", "ItemNum", "A23", Result.ITEM_NUMBER_INVALID},
        {"service", "ChargeAmount", "12.50", Result.AMOUNT_INVALID},
        {"service", "ChargeAmount", "-100", Result.AMOUNT_INVALID},
        {"service", "TimeDuration", "0", Result.NUMBER_INVALID},
        {"service", "TimeDuration", "1000", Result.NUMBER_INVALID},
        {"service", "NumberOfPatientsSeen", "99", Result.OK},
        {"service", "BenefitAmount", "100", Result.ELEMENT_READ_ONLY},
    });
  }

  private final String object;
  private final String element;
  private final String value;
  private final Result expected;
  public ElementValidationTest(String object, String element, String value, Result expected) {
    this.object = object;
    this.element = element;
    this.value = value;
    this.expected = expected;
  }

  @Before
  public void buildClaim() {
    sim.buildPcClaim("PCStoredClaim", "2900");
  }

  private String[] target(String... rest) {
    String[] prefix = new String[0];
    if (object.equals("voucher")) {
      prefix = new String[] {"01"};
    } else if (object.equals("service")) {
      prefix = new String[] {"A001"};
    }
    String[] all = Arrays.copyOf(prefix, prefix.length + rest.length);
    System.arraycopy(rest, 0, all, prefix.length, rest.length);
    return all;
  }

  private String operation(String verb) {
    if (object.equals("voucher")) {
      return verb + "VoucherElement";
    }
    return object.equals("service") ? verb + "ServiceElement" : verb + "PCClaimElement";
  }

  @Test
  public void valueIsCheckedAndRefusalKeepsTheOldValue() {
    boolean known = expected != Result.ELEMENT_UNKNOWN;
    String before = known ? sim.get(operation("get"), target(element)) : null;
    sim.expect(expected, operation("set"), target(element, value));
    if (!known) {
      return;
    }
    String after = sim.get(operation("get"), target(element));
    if (expected == Result.OK) {
      assertEquals(value.toUpperCase().equals(after) ? after : value, after);
    } else {
      assertEquals(before, after);
    }
  }
}
