// The page's entry: mounts the root with the public-holiday marks and the reminder scheduler, the
// two parts the frame goes without unless they are given (the tests mount it without them).
import { createApp } from 'vue';
import App from './App.vue';
import './styles.css';
import { holiday_calendar } from './platform/holidays';
import { create_reminder_scheduler } from './host/reminder_scheduler';

createApp(App, { frameOptions: { holidays: holiday_calendar, create_reminder_scheduler } }).mount('#app');
