// A fictional meeting, built into the interface, that shows a new user what a processed meeting
// looks like. Its texts keep the line shapes that `SummaryText` draws: "- " bullets, headings
// ending with ":", and blank lines between groups.
import type { OutputType } from '../../base/api/records';

export interface SampleSpeaker {
  id: string;
  name: string;
  colorToken: string;
}

export interface SampleSegment {
  speakerId: string;
  startMs: number;
  text: string;
}

const at = (minutes: number, seconds: number) => (minutes * 60 + seconds) * 1000;

const NOA = 'noa';
const ITAY = 'itay';

export const SAMPLE_MEETING = {
  title: 'פגישה לדוגמה: השקת מארז הסבונים החדש',
  durationSeconds: 318,
  speakers: [
    { id: NOA, name: 'נועה', colorToken: 'speaker-1' },
    { id: ITAY, name: 'איתי', colorToken: 'speaker-2' },
  ] satisfies SampleSpeaker[],
  segments: [
    { speakerId: NOA, startMs: at(0, 2), text: 'טוב, בואו נתחיל. המטרה היום היא לסגור את כל מה שחסר להשקה של מארז הסבונים החדש.' },
    { speakerId: ITAY, startMs: at(0, 9), text: 'לגבי המנה הראשונה, אני מציע שנכין מאה ועשרים מארזים. זה מה שהספק יכול לתת לנו עד סוף השבוע.' },
    { speakerId: NOA, startMs: at(0, 21), text: 'מאה ועשרים נשמע לי נכון. עדיף להתחיל קטן ולראות איך זה נמכר.' },
    { speakerId: ITAY, startMs: at(0, 27), text: 'בדיוק. הקופסאות כבר מוכנות בבית הדפוס, צריך רק לאסוף אותן.' },
    { speakerId: NOA, startMs: at(0, 38), text: 'אני יכולה לאסוף אותן ביום חמישי בבוקר, אני ממילא באזור.' },
    { speakerId: ITAY, startMs: at(0, 46), text: 'מצוין. עוד עניין: הכרטיס המודפס שנכנס לכל מארז. עדיין אין לנו את הטקסט שלו.' },
    { speakerId: NOA, startMs: at(0, 59), text: 'נכון, שכחתי מזה. עד מתי בית הדפוס צריך אותו?' },
    { speakerId: ITAY, startMs: at(1, 6), text: 'הם ביקשו אותו עד היום בשש בערב, אחרת הוא לא ייכנס למנה הראשונה.' },
    { speakerId: NOA, startMs: at(1, 17), text: 'אז אני כותבת את הטקסט מיד אחרי הפגישה ושולחת לך לאישור עד ארבע.' },
    { speakerId: ITAY, startMs: at(1, 30), text: 'סגור. עכשיו המחיר. חשבתי על מאה וחמישים שקל למארז, כולל משלוח.' },
    { speakerId: NOA, startMs: at(1, 38), text: 'בדקתי את זה אתמול. עם עלות המשלוח זה לא מספיק רווחי, כמעט לא נשאר לנו כלום.' },
    { speakerId: ITAY, startMs: at(1, 52), text: 'הבנתי. אז מה את מציעה?' },
    { speakerId: NOA, startMs: at(2, 7), text: 'מאה שישים ותשעה שקל למארז, ודמי משלוח של עשרים וחמישה שקל בנפרד.' },
    { speakerId: ITAY, startMs: at(2, 11), text: 'זה הגיוני. לקוחות רגילים לשלם על משלוח בנפרד. נלך על זה.' },
    { speakerId: NOA, startMs: at(2, 28), text: 'ומה לגבי מועד ההשקה? חשבתי על יום ראשון הבא.' },
    { speakerId: ITAY, startMs: at(2, 42), text: 'יום ראשון מתאים לי. בשמונה בערב, כשאנשים פנויים.' },
    { speakerId: NOA, startMs: at(2, 49), text: 'שמונה בערב, סגור. עד אז אנחנו צריכים תמונות טובות של המארז.' },
    { speakerId: ITAY, startMs: at(3, 6), text: 'דיברתי עם הצלמת. היא יכולה להגיע ביום שלישי בצהריים.' },
    { speakerId: NOA, startMs: at(3, 20), text: 'מעולה. אני אכין את המארזים לצילום ואת הרקעים.' },
    { speakerId: ITAY, startMs: at(3, 28), text: 'עוד רעיון: לתת ללקוחות הקבועים גישה מוקדמת.' },
    { speakerId: NOA, startMs: at(3, 37), text: 'אהבתי. נשלח להם מייל יום לפני ההשקה עם קישור לרכישה מוקדמת. אני אכין את רשימת הלקוחות.' },
    { speakerId: ITAY, startMs: at(3, 55), text: 'ואני אכתוב את המייל. נוסיף גם הטבה לרכישה הבאה?' },
    { speakerId: NOA, startMs: at(4, 5), text: 'כן, אבל אני מתלבטת בין הנחה של עשרה אחוזים לבין סבון קטן במתנה.' },
    { speakerId: ITAY, startMs: at(4, 18), text: 'גם אני לא בטוח. בואו נחליט עד סוף השבוע, אחרי שנראה את העלויות.' },
    { speakerId: NOA, startMs: at(4, 29), text: 'בסדר. דבר אחרון: השליח. הוא יכול לעמוד במאה ועשרים משלוחים בשבוע הראשון?' },
    { speakerId: ITAY, startMs: at(4, 41), text: 'לא בדקתי. אני אתקשר אליו מחר ואוודא שיש לו מספיק זמינות.' },
    { speakerId: NOA, startMs: at(4, 58), text: 'מצוין. סגרנו כמעט הכל. תודה רבה.' },
    { speakerId: ITAY, startMs: at(5, 5), text: 'תודה, בהצלחה לכולנו.' },
  ] satisfies SampleSegment[],
  outputs: [
    {
      type: 'short_summary',
      text: 'נועה ואיתי סגרו את ההכנות להשקת מארז הסבונים החדש: מנה ראשונה של 120 מארזים, מחיר של 169 ש"ח ודמי משלוח של 25 ש"ח, השקה ביום ראשון הבא בשמונה בערב וגישה מוקדמת ללקוחות הקבועים. הטקסט לכרטיס המודפס צריך להגיע לבית הדפוס עוד היום, וההטבה לרכישה הבאה עוד לא הוחלטה.',
    },
    {
      type: 'key_points',
      text: [
        '- המנה הראשונה: 120 מארזים, שהספק יספק עד סוף השבוע.',
        '- הקופסאות מוכנות בבית הדפוס ויאספו ביום חמישי בבוקר.',
        '- המחיר: 169 ש"ח למארז ועוד 25 ש"ח משלוח. הצעה של 150 ש"ח כולל משלוח נדחתה כי אינה רווחית מספיק.',
        '- ההשקה: יום ראשון הבא בשמונה בערב.',
        '- צילומי המוצר: ביום שלישי בצהריים.',
        '- לקוחות קבועים יקבלו מייל עם גישה מוקדמת יום לפני ההשקה.',
      ].join('\n'),
    },
    {
      type: 'next_steps',
      text: [
        'נועה:',
        '- לכתוב את הטקסט לכרטיס המודפס ולשלוח לאיתי לאישור עד 16:00.',
        '- לאסוף את הקופסאות מבית הדפוס ביום חמישי בבוקר.',
        '- להכין את המארזים והרקעים לצילום.',
        '- להכין את רשימת הלקוחות הקבועים.',
        '',
        'איתי:',
        '- לכתוב את מייל הגישה המוקדמת.',
        '- לבדוק מחר עם השליח שיש לו זמינות ל-120 משלוחים.',
        '',
        'משימות כלליות:',
        '- להחליט עד סוף השבוע על ההטבה לרכישה הבאה.',
      ].join('\n'),
    },
    {
      type: 'follow_up_message',
      text: [
        'סיכום פגישה: השקת מארז הסבונים החדש',
        'סגרנו את הכמות, המחיר, מועד ההשקה והצילומים. הנה מה שכל אחד לוקח:',
        '',
        'נועה:',
        '- טקסט לכרטיס המודפס לאישור עד 16:00 (בית הדפוס צריך אותו עד 18:00).',
        '- איסוף הקופסאות ביום חמישי בבוקר.',
        '- הכנת המארזים לצילום ביום שלישי ורשימת הלקוחות הקבועים.',
        '',
        'איתי:',
        '- מייל גישה מוקדמת ללקוחות הקבועים, יום לפני ההשקה.',
        '- בדיקת הזמינות של השליח מחר.',
        '',
        'עוד פתוח:',
        '- הנחה של 10% או סבון קטן במתנה לרכישה הבאה. נחליט עד סוף השבוע.',
      ].join('\n'),
    },
  ] satisfies Array<{ type: OutputType; text: string }>,
  uncertainties: [
    'לא הוחלט אם ההטבה לרכישה הבאה תהיה הנחה של 10% או סבון קטן במתנה.',
    'עדיין לא ידוע אם השליח יכול לעמוד ב-120 משלוחים בשבוע הראשון.',
  ],
};
