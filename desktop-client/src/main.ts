import { createApp } from 'vue';
import App from './App.vue';
import './styles.css';
import { holiday_calendar } from './domain/holidays';
import { create_reminder_scheduler } from './reminders/scheduler';

createApp(App, { frameOptions: { holidays: holiday_calendar, create_reminder_scheduler } }).mount('#app');
