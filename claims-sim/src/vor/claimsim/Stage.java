package vor.claimsim;

/** How far a claim or the content has come: being edited, authorised, sent, accepted. */
enum Stage { EDITING, AUTHORISED, SENT, ACCEPTED }
