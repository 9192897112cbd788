// The stylesheet: fonts, colour tokens, then the layout that draws on them.
import "./fonts";
import "./tokens.css";
import "./layout.css";
